// Test helper: the third-party streams in tests/data, which every test that names one must find.
#pragma once

#include <stdexcept>
#include <string>

#include <QFileInfo>
#include <QString>

// The path of a file in tests/data. The folder is part of the repository, so a missing file is a
// broken checkout: the test fails at once, naming the file, instead of skipping or failing later.
inline QString interopPath(const char *name)
{
    const QString path = QStringLiteral(PICTAVO_TEST_DATA_DIR "/") + QLatin1String(name);
    if (!QFileInfo(path).isFile())
        throw std::runtime_error("test data file " + path.toStdString() + " is missing from the checkout");
    return path;
}
