// The numeric fields of a dialog: their colours, and why each red one is refused.
#include "gui/dialogs/FieldChecks.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

// Keeps, for each registered field, the reason why its text is refused, and colours the field to
// match. A dialog adds its fields once, its live checks then call setNormal, setWarning or refuse
// on every change, and accepted() is asked before values are applied. A field counts as refused
// exactly while its reason is not empty.
FieldChecks::FieldChecks(QWidget *dialog, const QPalette &normal, const QPalette &warning, const QPalette &refused)
    : dialog(dialog), normal(normal), warning(warning), refused(refused)
{
}

void FieldChecks::add(QWidget *field, const QLabel *label, std::function<void()> recheck)
{
    fields.push_back({field, label, std::move(recheck), QString()});
}

FieldChecks::Field *FieldChecks::find(const QWidget *widget)
{
    for (Field &field : fields) {
        if (field.widget == widget)
            return &field;
    }
    return nullptr;
}

const FieldChecks::Field *FieldChecks::find(const QWidget *widget) const
{
    return const_cast<FieldChecks *>(this)->find(widget);
}

void FieldChecks::setNormal(QWidget *field)
{
    // A widget that was never added still gets its colour, but has no reason to clear and never
    // blocks accepted().
    if (Field *f = find(field))
        f->reason.clear();
    field->setPalette(normal);
}

void FieldChecks::setWarning(QWidget *field)
{
    if (Field *f = find(field))
        f->reason.clear();
    field->setPalette(warning);
}

void FieldChecks::refuse(QWidget *field, const QString &reason)
{
    // The reason must not be empty: an empty one would leave the field red yet count as accepted.
    if (Field *f = find(field))
        f->reason = reason;
    field->setPalette(refused);
}

bool FieldChecks::isRefused(const QWidget *field) const
{
    const Field *f = find(field);
    return f && !f->reason.isEmpty();
}

QString FieldChecks::refusals() const
{
    QStringList lines;
    for (const Field &field : fields) {
        if (field.reason.isEmpty())
            continue;
        // The ampersand marks the label's shortcut key: "&Delay" is reported as "Delay". text()
        // returns a copy, so the label itself keeps it.
        const QString label = field.label ? field.label->text().remove(QLatin1Char('&')) : QString();
        lines << (label.isEmpty() ? field.reason : label + QStringLiteral(": ") + field.reason);
    }
    return lines.join(QLatin1Char('\n'));
}

bool FieldChecks::accepted()
{
    // Indexed: a check run again may colour other fields, never add one.
    for (size_t i = 0; i < fields.size(); ++i) {
        // A recheck clears or renews the reason through setNormal, setWarning or refuse, so the
        // list is built only after this loop.
        if (!fields[i].reason.isEmpty() && fields[i].recheck)
            fields[i].recheck();
    }
    const QString lines = refusals();
    if (lines.isEmpty())
        return true;
    QMessageBox::warning(dialog, QCoreApplication::translate("FieldChecks", "Error!"),
                         lines + QStringLiteral("\n\n")
                             + QCoreApplication::translate("FieldChecks", "Nothing is applied while a field shows red."),
                         QMessageBox::Ok);
    for (const Field &field : fields) {
        if (!field.reason.isEmpty()) {
            // A disabled widget cannot take the focus; the search still ends at the first refused
            // field.
            if (field.widget->isEnabled())
                field.widget->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    return false;
}
