// The numeric fields of a dialog: their colours, and why each red one is refused.
#pragma once

#include <functional>
#include <vector>

#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

// Red means exactly that the dialog refuses the field's text: what closes the dialog or keeps its
// values (OK, Move all, Save, Store) asks accepted() first, and nothing is applied while a field is
// red. Every colour of a registered field is set here, so that the colour and the refusal cannot part.
class FieldChecks
{
public:
    // The dialog over which the refusal is shown (not owned); the colours of a field that is taken
    // as it stands, of one whose value a commit will still rewrite, and of one that is refused.
    FieldChecks(QWidget *dialog, const QPalette &normal, const QPalette &warning, const QPalette &refused);

    // field: a line edit or an editable combo box (which gets the colour itself), named in the refusal
    // by the text of label; recheck runs the field's live check again. Neither widget is owned.
    void add(QWidget *field, const QLabel *label, std::function<void()> recheck);

    void setNormal(QWidget *field);
    void setWarning(QWidget *field);
    // reason: the refusal in the command line's words ("Illegal delay value: 1e12 is beyond ...").
    void refuse(QWidget *field, const QString &reason);
    bool isRefused(const QWidget *field) const;

    // True when no field is refused. Otherwise every red field is checked again (another field's
    // change may have made its text acceptable); when some stay red, a message box over the dialog
    // names each with its reason, the first of them gets the focus, and false is returned.
    bool accepted();
    // One line per refused field, "<label>: <reason>", in the order the fields were added.
    QString refusals() const;

private:
    struct Field {
        QWidget *widget;
        const QLabel *label;
        std::function<void()> recheck;
        QString reason;
    };
    Field *find(const QWidget *widget);
    const Field *find(const QWidget *widget) const;

    QWidget *dialog;
    QPalette normal;
    QPalette warning;
    QPalette refused;
    std::vector<Field> fields;
};
