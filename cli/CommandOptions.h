// Command-line option parser: sections, aliases, flags and value options, exclusive groups, usage listing.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class QTextStream;

// Options are written "--name"; a one-letter name may also be written "-n". A value option always takes
// the argument after it as its value, even one that starts with a dash ("--delay -500"). "--" ends the
// options: everything after it is positional. Options are asked for by their main names only.
class CommandOptions : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Flag, Value };

    explicit CommandOptions(QObject *parent = nullptr);

    // The options added after a section belong to it in the listing.
    void addSection(const QString &name);
    // group >= 0: options of one group exclude each other; the one given last counts.
    void add(const QString &name, const QString &help, Kind kind = Kind::Flag, int group = -1);
    // Another name of an option added before.
    void alias(const QString &name, const QString &aliasName);

    // Parses the arguments, without the program's own path; forgets an earlier parse.
    void parse(const QStringList &arguments);

    // Main names of the options given, in the order of their first appearance.
    QStringList given() const { return m_given; }
    QStringList positional() const { return m_positional; }
    // How often the option appeared; 0 when absent (or dropped by its group).
    int count(const QString &name) const;
    // The value given last; empty when absent.
    QString value(const QString &name) const;

    // Arguments that named no option, and value options given without a value.
    QStringList unrecognized() const { return m_unrecognized; }
    QStringList missingValues() const { return m_missingValues; }
    // Writes one line per problem found by the last parse; returns whether there was any.
    bool showUnrecognizedWarning(QTextStream &stream) const;

    // Every section line, then each option's names and help text, in the order they were added.
    QString getUsage() const;

private:
    struct Option {
        QString name;
        QStringList aliases;
        QString help;
        Kind kind = Kind::Flag;
        int group = -1;
        int section = -1;
    };

    // Index into m_options of the option with this name or alias; -1 for none.
    int find(const QString &name) const;
    void record(int option, const QString &value);
    static QString displayName(const QString &name);

    QVector<Option> m_options;
    QStringList m_sections;
    QHash<QString, int> m_byName;   // main names and aliases

    QStringList m_given;
    QStringList m_positional;
    QStringList m_unrecognized;
    QStringList m_missingValues;
    QHash<QString, int> m_counts;
    QHash<QString, QString> m_values;
};
