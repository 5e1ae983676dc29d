// Command-line option parser: sections, aliases, flags and value options, exclusive groups, usage listing.
#include "cli/CommandOptions.h"

#include <QTextStream>

// Keeps a table of options and sorts a list of arguments into options, positionals, unknown names
// and missing values. add() and alias() enter main names and aliases in one hash that points into
// the table, so results are stored under the main name however an option was written. parse()
// clears the earlier results, walks the arguments once and passes each complete option to
// record(), which also settles exclusive groups. Sections must be added before their options, and
// options before their aliases.
CommandOptions::CommandOptions(QObject *parent) : QObject(parent) {}

void CommandOptions::addSection(const QString &name)
{
    m_sections << name;
}

void CommandOptions::add(const QString &name, const QString &help, Kind kind, int group)
{
    Option option;
    option.name = name;
    option.help = help;
    option.kind = kind;
    option.group = group;
    // Without any section yet this is -1, and getUsage() then lists the option with no heading
    // above it.
    option.section = int(m_sections.size()) - 1;
    // Must run before the append below: the size is then still the index the new option will get.
    m_byName.insert(name, int(m_options.size()));
    m_options << option;
}

void CommandOptions::alias(const QString &name, const QString &aliasName)
{
    const int option = find(name);
    // An alias for an unknown option, or one whose name is already taken, is dropped silently, so
    // an existing name is never redirected.
    if (option < 0 || m_byName.contains(aliasName))
        return;
    m_options[option].aliases << aliasName;
    m_byName.insert(aliasName, option);
}

int CommandOptions::find(const QString &name) const
{
    return m_byName.value(name, -1);
}

void CommandOptions::parse(const QStringList &arguments)
{
    m_given.clear();
    m_positional.clear();
    m_unrecognized.clear();
    m_missingValues.clear();
    m_counts.clear();
    m_values.clear();

    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnded || argument.size() < 2 || !argument.startsWith(QLatin1Char('-'))) {
            m_positional << argument;   // a lone "-" too: it names no option
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        int option = -1;
        if (argument.startsWith(QLatin1String("--")))
            option = find(argument.mid(2));
        else if (argument.size() == 2)
            option = find(argument.mid(1));   // "-x": only one-letter names are written this way
        if (option < 0) {
            m_unrecognized << argument;
            continue;
        }
        QString value;
        if (m_options.at(option).kind == Kind::Value) {
            if (i + 1 >= arguments.size()) {
                m_missingValues << argument;
                continue;
            }
            // Steps over the value, so the loop never looks at it as an option: in "--delay -500"
            // the "-500" is consumed here.
            value = arguments.at(++i);
        }
        record(option, value);
    }
}

void CommandOptions::record(int option, const QString &value)
{
    const Option &o = m_options.at(option);
    if (o.group >= 0) {
        for (const Option &other : std::as_const(m_options)) {
            if (other.group != o.group || other.name == o.name)
                continue;
            // Dropping the rivals makes the last one given win. For exclusive a and b, "--a --b
            // --a" leaves a with a count of 1, because --b erased its first appearance.
            m_counts.remove(other.name);
            m_values.remove(other.name);
            m_given.removeAll(other.name);
        }
    }
    ++m_counts[o.name];
    m_values.insert(o.name, value);
    if (!m_given.contains(o.name))
        m_given << o.name;
}

int CommandOptions::count(const QString &name) const
{
    return m_counts.value(name, 0);
}

QString CommandOptions::value(const QString &name) const
{
    return m_values.value(name);
}

bool CommandOptions::showUnrecognizedWarning(QTextStream &stream) const
{
    for (const QString &argument : m_unrecognized)
        stream << QStringLiteral("ERROR: Unrecognised option: %1").arg(argument) << Qt::endl;
    for (const QString &argument : m_missingValues)
        stream << QStringLiteral("ERROR: Option %1 needs a value").arg(argument) << Qt::endl;
    return !m_unrecognized.isEmpty() || !m_missingValues.isEmpty();
}

QString CommandOptions::displayName(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString CommandOptions::getUsage() const
{
    QString usage;
    int section = -1;
    for (const Option &option : m_options) {
        // Sections without options still get their line, in order.
        while (section < option.section) {
            // Catches up one heading at a time: going from section 0 to an option of section 2
            // prints headings 1 and 2, each after a blank line.
            ++section;
            if (section > 0)
                usage += QLatin1Char('\n');
            usage += m_sections.at(section) + QLatin1Char('\n');
        }
        QStringList names{displayName(option.name)};
        for (const QString &alias : option.aliases)
            names << displayName(alias);
        usage += QStringLiteral("  ") + names.join(QStringLiteral(", ")) + option.help + QLatin1Char('\n');
    }
    // Headings added after the last option's section are still printed here.
    while (section + 1 < m_sections.size()) {
        ++section;
        if (section > 0)
            usage += QLatin1Char('\n');
        usage += m_sections.at(section) + QLatin1Char('\n');
    }
    return usage;
}
