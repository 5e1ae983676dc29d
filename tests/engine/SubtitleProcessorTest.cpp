// Tests of the engine object: log routing, counters, progress, stored options and recent files.
#include "engine/SubtitleProcessor.h"

#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaMethod>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include "core/Constants.h"
#include "core/Palette.h"
#include "core/ScalingFilters.h"
#include "core/SubPicture.h"
#include "core/Substream.h"
#include "engine/LogBatch.h"
#include "support/StreamLoading.h"
#include "support/TempFiles.h"

namespace {

// Redirects file descriptor 1 into a temporary file for the lifetime of the object, so that what
// the engine writes to standard output can be compared byte for byte.
class StdoutCapture
{
public:
    // Keeps a duplicate of the real descriptor 1 and then points descriptor 1 at the temporary
    // file. Both C stdio and direct writes to the descriptor are caught this way, which replacing
    // the stdout pointer would not achieve.
    StdoutCapture()
    {
        // Text still buffered from before belongs to the real output. Without this flush it would
        // come out later, inside the capture.
        std::fflush(stdout);
        m_file = std::tmpfile();
        m_saved = dup(STDOUT_FILENO);
        if (m_file && m_saved >= 0)
            dup2(fileno(m_file), STDOUT_FILENO);
    }
    // Gives standard output back even when a failed ASSERT leaves the test before it calls finish
    // itself.
    ~StdoutCapture() { finish(); }

    // Restores standard output and returns what was caught. It may be called again: the first call
    // sets m_saved to -1, so a later one, such as the destructor's, skips the restoring and
    // returns the text already collected.
    QByteArray finish()
    {
        if (m_saved >= 0) {
            // Has to come before descriptor 1 is switched back, or the text still in the stdio
            // buffer would go to the real output and be absent from the result.
            std::fflush(stdout);
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
            m_saved = -1;
            // The duplicated descriptor shares its file position with m_file, so after the writes
            // the position stands at the end and reading would find nothing.
            std::rewind(m_file);
            char buffer[4096];
            size_t n;
            // Appends by length and not as a C string, so a zero byte in the output would be kept.
            // The loop ends at the first read that gives nothing.
            while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
                m_text.append(buffer, qsizetype(n));
            std::fclose(m_file);
            m_file = nullptr;
        }
        return m_text;
    }

private:
    std::FILE *m_file = nullptr;
    // The duplicate of the real standard output, or -1 when there is nothing to restore.
    int m_saved = -1;
    QByteArray m_text;
};

using PrintOperation = void (SubtitleProcessor::*)(const QString &);

// One call of a print method with its outcome on both routes. The same table feeds the test
// without a window, which uses written, and the test with one, which uses logged, so the two
// routes cannot drift apart unnoticed.
struct PrintCase {
    const char *name;
    PrintOperation operation;
    // Matters to print alone: the table shows print silent without it, while printX, printWarning
    // and printError get through with it off.
    bool verbatim;
    QString text;
    QString logged;        // what reaches the log; empty: nothing at all
    QByteArray written;    // the same on standard output
    int warnings;
    int errors;
};

// The texts with %s, %d and %n must come out unchanged, which shows that the text is never taken
// as a format string. The last case covers characters of two, three and four UTF-8 bytes; the
// four-byte one is a surrogate pair in the QString, so converting unit by unit would break it. The
// engine adds the WARNING and ERROR prefixes but no line end.
const PrintCase printCases[] = {
    {"printSilentWithoutVerbatim", &SubtitleProcessor::print, false, QStringLiteral("Segment PDS\n"),
     QString(), QByteArray(), 0, 0},
    {"printInVerbatimMode", &SubtitleProcessor::print, true, QStringLiteral("Segment PDS ofs 100%s\n"),
     QStringLiteral("Segment PDS ofs 100%s\n"), QByteArray("Segment PDS ofs 100%s\n"), 0, 0},
    {"printXWithoutVerbatim", &SubtitleProcessor::printX, false,
     QStringLiteral("Decoding frame 1/2 at offset 00001ab0\n"),
     QStringLiteral("Decoding frame 1/2 at offset 00001ab0\n"),
     QByteArray("Decoding frame 1/2 at offset 00001ab0\n"), 0, 0},
    {"printXAddsNoLineEnd", &SubtitleProcessor::printX, true, QStringLiteral("part"),
     QStringLiteral("part"), QByteArray("part"), 0, 0},
    {"warningPrefixedAndCounted", &SubtitleProcessor::printWarning, false,
     QStringLiteral("Caption 3 not moved (too large)\n"),
     QStringLiteral("WARNING: Caption 3 not moved (too large)\n"),
     QByteArray("WARNING: Caption 3 not moved (too large)\n"), 1, 0},
    {"errorPrefixedAndCounted", &SubtitleProcessor::printError, false,
     QStringLiteral("File: 'a%d%n%s.sup' can not be opened for writing.\n"),
     QStringLiteral("ERROR: File: 'a%d%n%s.sup' can not be opened for writing.\n"),
     QByteArray("ERROR: File: 'a%d%n%s.sup' can not be opened for writing.\n"), 0, 1},
    {"everyCharacterWrittenAsUtf8", &SubtitleProcessor::printX, false,
     QString::fromUtf8("Ger\xc3\xa4t \xe2\x82\xac \xf0\x9f\x98\x80.\n"),
     QString::fromUtf8("Ger\xc3\xa4t \xe2\x82\xac \xf0\x9f\x98\x80.\n"),
     QByteArray("Ger\xc3\xa4t \xe2\x82\xac \xf0\x9f\x98\x80.\n"), 0, 0},
};

// Runs every print case through both routes: with a null main window the text goes to standard
// output, with a window it goes out as the printText signal, and it never takes both.
class PrintRouting : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintRouting, WritesToStandardOutputWithoutWindow)
{
    const PrintCase &c = GetParam();
    // The arguments are the main window, the settings store and whether stored options are read at
    // construction. The null window is what selects standard output here.
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.verbatim = c.verbatim;
    QSignalSpy spy(&engine, &SubtitleProcessor::printText);

    StdoutCapture capture;
    (engine.*c.operation)(c.text);
    // Finished before the first expectation, because GoogleTest prints its failure messages to
    // standard output too and they would land in the captured text.
    const QByteArray written = capture.finish();

    EXPECT_EQ(written, c.written);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(engine.warnings, c.warnings);
    EXPECT_EQ(engine.errors, c.errors);
}

// The call comes from the window's own thread, so the signal must have been emitted by the time
// the print method returns. The spy is read without running an event loop.
TEST_P(PrintRouting, EmitsToWindowAndWritesNothing)
{
    const PrintCase &c = GetParam();
    QWidget window;
    SubtitleProcessor engine(&window, nullptr, false);
    engine.verbatim = c.verbatim;
    QSignalSpy spy(&engine, &SubtitleProcessor::printText);

    StdoutCapture capture;
    (engine.*c.operation)(c.text);
    const QByteArray written = capture.finish();

    EXPECT_TRUE(written.isEmpty());
    // A silent case must emit no signal at all; an emission with an empty text would fail here.
    if (c.logged.isEmpty()) {
        EXPECT_EQ(spy.count(), 0);
    } else {
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toString(), c.logged);
    }
    EXPECT_EQ(engine.warnings, c.warnings);
    EXPECT_EQ(engine.errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintRouting, ::testing::ValuesIn(printCases),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// Used both for what the worker prints and for the expected text, so the comparison depends on
// order and completeness alone.
QString numberedLine(int i)
{
    return QStringLiteral("line %1\n").arg(i);
}

// What the window's thread receives of the engine's log text: the pieces, joined, and their number.
struct ReceivedLog {
    // The window is the context object of the connection, so the lambda runs on the window's
    // thread and the members need no lock. The lambda holds this, so the object must stay where it
    // is while the engine can emit.
    ReceivedLog(SubtitleProcessor &engine, QObject *window)
    {
        QObject::connect(&engine, &SubtitleProcessor::printText, window, [this](const QString &text) {
            joined += text;
            ++pieces;
        });
    }
    QString joined;
    // Counts emissions, not lines: one piece may carry thousands of lines.
    int pieces = 0;
};

} // namespace

// A worker prints 20000 lines while this thread runs the event loop in the window's place. Nothing
// may be lost, doubled or reordered, and fewer than 200 signals may carry it all, which is the
// bound lines / 100 below.
TEST(EngineLog, AWorkersLinesReachTheWindowInAFewPiecesAndInTheirOrder)
{
    QWidget window;
    SubtitleProcessor engine(&window, nullptr, false);
    ReceivedLog received(engine, &window);
    constexpr int lines = 20000;
    // Built before the worker starts, because the wait loop uses its length to tell when all the
    // text has arrived.
    QString expected;
    for (int i = 0; i < lines; ++i)
        expected += numberedLine(i);

    // QThread::create runs the lambda on the new thread, so printX sees a caller that is not the
    // window's thread and has to hand its text over.
    const std::unique_ptr<QThread> worker(QThread::create([&engine] {
        for (int i = 0; i < lines; ++i)
            engine.printX(numberedLine(i));
    }));
    worker->start();
    QElapsedTimer elapsed;
    elapsed.start();
    // The end of the worker is not enough, since its last lines may still wait for delivery, so
    // the length is checked as well. qWait handles events, without which no batch would arrive.
    // The limit of 60 seconds turns lost text into a failed comparison instead of an endless loop.
    while ((!worker->isFinished() || received.joined.size() < expected.size()) && elapsed.elapsed() < 60000)
        QTest::qWait(5);
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_EQ(received.joined, expected);
    // One piece an interval, however many lines: the window's thread never queues one call a line.
    EXPECT_LT(received.pieces, lines / 100);
}

// Covers the meeting of the two paths: a line of the window's thread must not overtake a worker's
// line that is still waiting. The waiting text and the new line go out joined, in that order, in a
// single emission.
TEST(EngineLog, TextOfTheWindowsThreadGoesAtOnceBehindWhatAWorkerLeft)
{
    QWidget window;
    SubtitleProcessor engine(&window, nullptr, false);
    ReceivedLog received(engine, &window);
    const std::unique_ptr<QThread> worker(QThread::create([&engine] { engine.printWarning(QStringLiteral("from the worker\n")); }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));

    // No event has been handled since: the worker's line waits in the batch.
    engine.printX(QStringLiteral("from the window's thread\n"));
    EXPECT_EQ(received.joined, QStringLiteral("WARNING: from the worker\nfrom the window's thread\n"));
    EXPECT_EQ(received.pieces, 1);
    // Three intervals are time enough for a delivery the worker's line had already scheduled. It
    // must find the batch empty and emit nothing, so the count of pieces stays at 1.
    QTest::qWait(3 * LogBatch::intervalMs);
    EXPECT_EQ(received.pieces, 1) << "nothing twice";
    // The count was raised on the worker's thread and is read here after wait has returned, so the
    // worker is done with it.
    EXPECT_EQ(engine.warnings, 1);
}

// Only printWarning and printError count. The calls to print and printX in between show that plain
// text leaves both counters alone, whether or not it is shown.
TEST(EngineCounters, CountEveryCallWhateverTheRouteUntilReset)
{
    QWidget window;
    SubtitleProcessor engine(&window, nullptr, false);
    engine.printWarning(QStringLiteral("one\n"));
    engine.printWarning(QStringLiteral("two\n"));
    engine.printError(QStringLiteral("three\n"));
    engine.print(QStringLiteral("not counted\n"));
    engine.printX(QStringLiteral("not counted\n"));
    EXPECT_EQ(engine.warnings, 2);
    EXPECT_EQ(engine.errors, 1);

    // The readers, the export and the summary reset the counts by assignment.
    engine.warnings = 0;
    engine.errors = 0;
    // Counting goes on from the assigned zero: one more error gives 1 and not 2, and the warnings
    // stay at 0.
    engine.printError(QStringLiteral("again\n"));
    EXPECT_EQ(engine.warnings, 0);
    EXPECT_EQ(engine.errors, 1);
}

// The same counting without a window. The capture also shows that the lines reach standard output
// in call order, warnings and errors on the one stream.
TEST(EngineCounters, CommandLineRunCountsToo)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    StdoutCapture capture;
    engine.printWarning(QStringLiteral("w\n"));
    engine.printError(QStringLiteral("e\n"));
    engine.printError(QStringLiteral("e\n"));
    EXPECT_EQ(capture.finish(), QByteArray("WARNING: w\nERROR: e\nERROR: e\n"));
    EXPECT_EQ(engine.warnings, 1);
    EXPECT_EQ(engine.errors, 2);
}

// The engine forwards the text of a reader as a signal of its own and must not trim, split or
// translate it.
TEST(EngineSignals, LanguageOfIndexIsPassedOnUnchanged)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    QSignalSpy spy(&engine, &SubtitleProcessor::addLanguage);
    engine.onLanguageRead(QStringLiteral("1 - en"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("1 - en"));
}

// Pins the class name and the position of each signal in the meta-object. A signal that is
// inserted, renamed or moved shifts the indexes and fails here, even if every connection in the
// program still compiles.
TEST(EngineSignals, MetaObjectNamesTheClassAndOrdersTheSignals)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    const QMetaObject *meta = engine.metaObject();
    EXPECT_STREQ(meta->className(), "SubtitleProcessor");
    // A lookup by class name must lead to the same object address, as qobject_cast relies on the
    // same meta information.
    EXPECT_EQ(engine.qt_metacast("SubtitleProcessor"), static_cast<void *>(&engine));

    const char *const signatures[] = {
        "windowTitleChanged(QString)", "progressDialogTitleChanged(QString)",
        "progressDialogTextChanged(QString)", "progressDialogValueChanged(int)",
        "progressDialogVisibilityChanged(bool)", "loadingSubtitleFinished(QString)",
        "writingSubtitleFinished(QString)", "moveAllFinished(QString)", "printText(QString)",
        "addLanguage(QString)",
    };
    for (int i = 0; i < int(std::size(signatures)); ++i) {
        // methodOffset skips the methods inherited from QObject, so index 0 is the first signal
        // this class declares itself.
        const QMetaMethod method = meta->method(meta->methodOffset() + i);
        EXPECT_EQ(method.methodType(), QMetaMethod::Signal) << i;
        EXPECT_EQ(method.methodSignature(), QByteArray(signatures[i])) << i;
    }
}

// The slots follow the signals, public, in the order the window and the streams are wired against;
// nothing else is invokable.
TEST(EngineSignals, MetaObjectOrdersTheSlotsAfterTheSignals)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    const QMetaObject *meta = engine.metaObject();
    const char *const signatures[] = {
        "setMaxProgress(int)", "setCurrentProgress(int)", "readSubtitleStream()", "createSubtitleStream()",
        "moveAll()", "print(QString)", "printX(QString)", "printError(QString)", "printWarning(QString)",
        "onLanguageRead(QString)",
    };
    // Ten signals and ten slots. An extra invokable method raises the number, and so does a
    // default argument on a signal or slot, for which Qt's meta-object compiler adds a second
    // entry.
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), 20);
    for (int i = 0; i < int(std::size(signatures)); ++i) {
        // The 10 skips the signals, which come first in the meta-object. If their number changes,
        // this offset and the total above have to change with it.
        const QMetaMethod method = meta->method(meta->methodOffset() + 10 + i);
        EXPECT_EQ(method.methodType(), QMetaMethod::Slot) << i;
        EXPECT_EQ(method.access(), QMetaMethod::Public) << i;
        EXPECT_EQ(method.methodSignature(), QByteArray(signatures[i])) << i;
    }
}

// The flag is false after construction, so whoever starts an operation has to set it. That it
// needs no lock is checked when the test is compiled, not when it runs.
TEST(EngineSignals, CancelFlagIsAtomic)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    EXPECT_FALSE(engine.active.load());
    static_assert(decltype(engine.active)::is_always_lock_free, "cancel flag must not need a lock");
    engine.active = true;
    EXPECT_TRUE(engine.active);
}

// ---- worker slots and memory -------------------------------------------------------------------

// One caption whose decoding asks for more memory than there is, as a huge but legal image would.
class HungryStream : public Substream {
public:
    // Fills in a plausible record: a 100x50 image in a 720x576 frame with an end time. Code that
    // works from the record alone gets through, and only a request for the pixels fails.
    HungryStream()
    {
        caption.width = 720;
        caption.height = 576;
        caption.imageWidth = 100;
        caption.imageHeight = 50;
        caption.endTime = 90000;
    }
    // This and decodeCaption both throw, so it does not matter which of the two ways to the pixels
    // an operation takes.
    void decode(int) override { throw std::bad_alloc(); }
    DecodedCaption decodeCaption(int) override { throw std::bad_alloc(); }
    int getPrimaryColorIndex() override { return 0; }
    int getNumFrames() override { return 1; }
    int getNumForcedFrames() override { return 0; }
    int getEndTime(int) override { return caption.endTime; }
    int getStartTime(int) override { return caption.startTime; }
    int getStartOffset(int) override { return 0; }
    bool isForced(int) override { return false; }
    // Nothing is ever decoded, so there is no bitmap, palette or image to hand out.
    Bitmap *getBitmap() override { return nullptr; }
    Palette *getPalette() override { return nullptr; }
    // Gives the address of the one member whatever the index, which is enough for a stream of a
    // single caption. The stream keeps ownership.
    SubPicture *getSubPicture(int) override { return &caption; }
    QImage *getImage() override { return nullptr; }
    QImage *getImageForBitmap(Bitmap *) override { return nullptr; }

    SubPicture caption;
};

// Pairs a worker slot with the signal that reports its end and the text that signal has to carry
// when memory runs out.
struct HungrySlotCase {
    const char *name;
    void (SubtitleProcessor::*slot)();
    void (SubtitleProcessor::*finished)(QString);
    const char *text;
};

class HungrySlot : public ::testing::TestWithParam<HungrySlotCase> {};

// An exception that leaves a slot running on a worker thread would end the program. The slot
// therefore has to catch bad_alloc itself, report it through its finished signal and still close
// the progress dialog.
TEST_P(HungrySlot, EndsWithAnErrorTextInsteadOfTheThread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.substream = std::make_shared<HungryStream>();
    // Works from the caption's record. If it decoded anything, the exception would come up here
    // and not in the slot under test.
    engine.scanSubtitles();
    // A mode other than KEEP turns moving on, so moveAll has a caption to work on. The output mode
    // and the file name are there for the export case.
    engine.setMoveModeY(MoveModeY::OUTSIDE);
    engine.setOutputMode(OutputMode::SUP_BD);
    engine.fileName = dir.filePath(QStringLiteral("out.sup"));
    // The cancel flag: an export that sees it go false stops with the cancel text, which would
    // hide the memory text expected here.
    engine.active = true;
    // Both spies are in place before the slot runs. The slot is called directly on this thread, so
    // its signals are recorded when it returns.
    QSignalSpy finished(&engine, GetParam().finished);
    QSignalSpy hidden(&engine, &SubtitleProcessor::progressDialogVisibilityChanged);
    (engine.*GetParam().slot)();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), QString::fromLatin1(GetParam().text));
    // The dialog may be shown and hidden in between; what counts is that the last request hides
    // it.
    ASSERT_FALSE(hidden.isEmpty());
    EXPECT_FALSE(hidden.last().at(0).toBool());
    // Hidden files are listed too, so a temporary or half-written output left behind by the failed
    // export would be found.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, HungrySlot, ::testing::Values(
    HungrySlotCase{"moveAll", &SubtitleProcessor::moveAll, &SubtitleProcessor::moveAllFinished,
                   "Not enough memory for moving the captions: an image of this stream is too large to hold."},
    HungrySlotCase{"export", &SubtitleProcessor::createSubtitleStream, &SubtitleProcessor::writingSubtitleFinished,
                   "Not enough memory for the export: an image of this stream is too large to hold."}),
    [](const auto &info) { return std::string(info.param.name); });

// A reader runs out of memory in the middle of its stream: the engine's log of each caption read
// ("#n" lines) is where the allocation fails, inside the reader's own loop.
class StarvedEngine : public SubtitleProcessor {
public:
    StarvedEngine() : SubtitleProcessor(nullptr, nullptr, false) {}
    // Overrides the virtual print method through which a reader logs. The exception is thrown on
    // the reader's own call stack, as a failing allocation there would be. Other lines pass on to
    // the base class, so loading starts normally.
    void printX(const QString &text) override
    {
        if (starved && text.startsWith(QLatin1Char('#')))
            throw std::bad_alloc();
        SubtitleProcessor::printX(text);
    }
    // Off until the test sets it, so construction is never disturbed.
    bool starved = false;
};

struct StarvedCase {
    const char *name;
    OutputMode format;   // the sample written as this kind of source
    const char *file;
};

class StarvedReading : public ::testing::TestWithParam<StarvedCase> {};

// First an ordinary engine writes the sample in the format of the case, then a starved engine
// loads that file. One sample thus exercises the reader of each of the four source formats without
// a fixture for each.
TEST_P(StarvedReading, EndsWithTheMemoryTextAndNoStream)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QString::fromUtf8(GetParam().file));
    {
        // The writing engine lives in a block of its own, so it is gone, with any file it held
        // open, before the other engine reads.
        SubtitleProcessor writer(nullptr, nullptr, false);
        ASSERT_EQ(loadStream(writer, QStringLiteral(PICTAVO_SOURCE_DIR "/examples/sample.sup")), QString());
        writer.convertResolution = true;
        // Scaled to PAL for all four formats, because the SUP/IFO output refuses a high-definition
        // frame.
        writer.resolutionTrg = Resolution::PAL;
        writer.scanSubtitles();
        writer.outputMode = GetParam().format;
        writer.writeSub(source);
    }
    StarvedEngine engine;
    engine.starved = true;
    EXPECT_EQ(loadStream(engine, source),
              QStringLiteral("Not enough memory for loading: an image of this stream is too large to hold."));
    // The captions read before the failure must not remain as a stream that looks complete.
    EXPECT_EQ(engine.getNumFrames(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, StarvedReading, ::testing::Values(
    StarvedCase{"bluRay", OutputMode::SUP_BD, "movie.sup"},
    StarvedCase{"vobSub", OutputMode::VOBSUB, "movie.idx"},
    StarvedCase{"dvdSup", OutputMode::SUP_IFO, "movie.ifo"},
    StarvedCase{"bdnXml", OutputMode::XML, "movie.xml"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- progress ---------------------------------------------------------------------------------

struct ProgressCase {
    const char *name;
    int maximum;
    // Passed to one engine in this order, so each result depends on the percentages before it.
    QVector<int> positions;
    QVector<int> emitted;
};

// With maximum 200, positions 1 and 2 give 0 and 1 percent, 3 gives 1 again and 200 gives 100, so
// only 1 and 100 are emitted. 30000000 times 100 does not fit 32 bits, yet the result has to be
// 60. 39999999 of 40000000 is cut to 99, not rounded up. For INT_MAX of 1 the quotient is clamped
// to INT_MAX.
const ProgressCase progressCases[] = {
    {"onlyGrowingWholePercents", 200, {1, 2, 3, 200}, {1, 100}},
    {"largeFileBeyond32Bits", 50000000, {30000000}, {60}},
    {"productOverflowing32BitsStaysPositive", 40000000, {22000000, 39999999}, {55, 99}},
    {"neverGoesBack", 100, {50, 40, 50, 51}, {50, 51}},
    {"beyondTheMaximumEmittedUnchanged", 10, {5, 25}, {50, 250}},
    {"negativePositionsEmitNothing", 100, {-5, -100}, {}},
    {"hugeQuotientClampedNotWrapped", 1, {INT_MAX}, {INT_MAX}},
    {"zeroMaximumEmitsNothing", 0, {0, 1, 1000}, {}},
    {"negativeMaximumEmitsNothing", -10, {5, -5}, {}},
};

class ProgressPercent : public ::testing::TestWithParam<ProgressCase> {};

// A percentage is emitted only when it is greater than the last one. The last one starts at 0, so
// 0 percent and negative results are never sent. A maximum of zero or less emits nothing, which
// also avoids the division by zero.
TEST_P(ProgressPercent, EmitsExpectedValues)
{
    const ProgressCase &c = GetParam();
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.setMaxProgress(c.maximum);
    // The maximum is stored as given, even when it is zero or negative; the guard sits in
    // setCurrentProgress.
    EXPECT_EQ(engine.maxProgress, c.maximum);
    QSignalSpy spy(&engine, &SubtitleProcessor::progressDialogValueChanged);
    for (const int position : c.positions)
        engine.setCurrentProgress(position);
    QVector<int> emitted;
    for (const QList<QVariant> &arguments : spy)
        emitted.append(arguments.at(0).toInt());
    // Compares the whole sequence, so a repeated, absent or misplaced value fails as much as a
    // wrong one.
    EXPECT_EQ(emitted, c.emitted);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressPercent, ::testing::ValuesIn(progressCases),
                         [](const auto &info) { return std::string(info.param.name); });

// In command-line mode both progress slots return without effect. The maximum stays at the 200
// assigned directly, and position 100 changes neither lastProgress nor the signal count.
TEST(Progress, CommandLineRunDoesNothing)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.maxProgress = 200;
    engine.cliMode = true;
    QSignalSpy spy(&engine, &SubtitleProcessor::progressDialogValueChanged);
    engine.setMaxProgress(10);
    engine.setCurrentProgress(100);
    EXPECT_EQ(engine.maxProgress, 200);
    EXPECT_EQ(engine.lastProgress, 0);
    EXPECT_EQ(spy.count(), 0);
}

// A new maximum does not restart the percentages: after 40 percent, position 300 of 1000 is only
// 30 percent and stays silent. An operation that does not reset lastProgress at its start would
// show no progress until it passes the old value.
TEST(Progress, NewMaximumKeepsLastPercentUntilTheOperationResetsIt)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.setMaxProgress(100);
    engine.setCurrentProgress(40);
    engine.setMaxProgress(1000);
    EXPECT_EQ(engine.lastProgress, 40);
    QSignalSpy spy(&engine, &SubtitleProcessor::progressDialogValueChanged);
    engine.setCurrentProgress(300);   // 30 %: below the last value
    EXPECT_EQ(spy.count(), 0);
    engine.lastProgress = 0;          // what each worker operation does at its start
    engine.setCurrentProgress(300);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 30);
}

// ---- construction and stored options ----------------------------------------------------------

class EngineSettings : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so no test works with a folder that
    // could not be made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString iniPath() const { return m_dir.filePath(QStringLiteral("pictova++.ini")); }

    // Opens the INI file with a new settings object that the caller owns. The engine keeps only a
    // raw pointer to it, so the tests declare the store before the engine, which makes it outlive
    // the engine.
    std::unique_ptr<QSettings> openStore() const
    {
        return std::make_unique<QSettings>(iniPath(), QSettings::IniFormat);
    }

    // Puts raw text in the file, for contents QSettings itself would not write. It has to run
    // before openStore, since the settings object reads the file when it is opened. Keys without a
    // group belong under the [General] header.
    void writeIni(const QByteArray &text) const
    {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Writes the keys as the dialogs and the command line do, through a settings object of their own.
    void storeValues(const QList<QPair<QString, QVariant>> &values) const
    {
        auto store = openStore();
        for (const auto &value : values)
            store->setValue(value.first, value.second);
        // Writes the file now, so that tests which look at the file itself find it there.
        store->sync();
    }

    QVariant storedValue(const QString &key) const { return openStore()->value(key); }

    QTemporaryDir m_dir;
};

// Asks for the stored options although there are none, so each value checked is the member's own
// default. The floating-point values are compared exactly because each side computes the same
// expression.
TEST_F(EngineSettings, EmptyStoreLeavesEveryDefault)
{
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), true);
    EXPECT_EQ(engine.minFreeScale, 0.5);
    EXPECT_EQ(engine.maxFreeScale, 2.0);
    EXPECT_EQ(engine.mainWindow, nullptr);
    EXPECT_EQ(engine.settings, store.get());
    // Index 0 is Bilinear, which has no filter object: a null pointer goes with index 0 as the
    // normal state.
    EXPECT_EQ(engine.scalingFilter, nullptr);
    EXPECT_EQ(engine.filterIndex, 0);
    EXPECT_EQ(engine.trgBitmap, nullptr);
    EXPECT_EQ(engine.trgPal, nullptr);
    EXPECT_EQ(engine.importedDVDPalette, nullptr);
    EXPECT_FALSE(engine.substream);
    EXPECT_TRUE(engine.recentFiles.isEmpty());
    EXPECT_TRUE(engine.trgSubPictures.empty());
    EXPECT_EQ(engine.languageIdx, 0);
    EXPECT_EQ(engine.languageIdxRead, -1);
    EXPECT_EQ(engine.alphaCrop, 14);
    EXPECT_EQ(engine.alphaThreshold, 80);
    EXPECT_EQ(engine.cropOfsY, 0);
    EXPECT_EQ(engine.delayPTS, 0);
    EXPECT_EQ(engine.minTimePTS, 45000);
    EXPECT_EQ(engine.minDim, 8);
    EXPECT_EQ(engine.moveOffsetX, 10);
    EXPECT_EQ(engine.moveOffsetY, 10);
    EXPECT_EQ(engine.mergePTSdiff, 18000);
    EXPECT_EQ(engine.fpsSrc, 24000.0 / 1001.0);
    EXPECT_EQ(engine.fpsTrg, 25.0);
    EXPECT_EQ(engine.freeScaleX, 1.0);
    EXPECT_EQ(engine.freeScaleY, 1.0);
    EXPECT_EQ(engine.cineBarFactor, 5.0 / 42.0);
    EXPECT_FALSE(engine.verbatim);
    EXPECT_FALSE(engine.writePGCEditPal);
    EXPECT_FALSE(engine.fixZeroAlpha);
    EXPECT_FALSE(engine.convertFPS);
    EXPECT_FALSE(engine.convertResolution);
    EXPECT_FALSE(engine.applyFreeScale);
    EXPECT_FALSE(engine.fixShortFrames);
    EXPECT_FALSE(engine.cliMode);
    EXPECT_FALSE(engine.moveCaptions);
    EXPECT_TRUE(engine.keepFps);
    EXPECT_EQ(engine.paletteMode, PaletteMode::KEEP_EXISTING);
    EXPECT_EQ(engine.outputMode, OutputMode::VOBSUB);
    EXPECT_EQ(engine.inputMode, InputMode::VOBSUB);
    EXPECT_EQ(engine.resolutionTrg, Resolution::PAL);
    EXPECT_EQ(engine.forceAll, ForceAll::KEEP);
    EXPECT_EQ(engine.moveModeX, MoveModeX::KEEP);
    EXPECT_EQ(engine.moveModeY, MoveModeY::KEEP);
    EXPECT_EQ(engine.luminanceThreshold, (QVector<int>{210, 160}));
    EXPECT_EQ(engine.getLuminanceThreshold(), (QVector<int>{210, 160}));
    EXPECT_EQ(engine.alphaDefault, (QVector<int>{0, 15, 15, 15}));
    // Construction only reads. Were the defaults written back, every later run would find them
    // stored and a changed default would not take effect.
    EXPECT_TRUE(store->allKeys().isEmpty());
}

// The stored values differ from the defaults, so an engine that read them in spite of the false
// argument would show it.
TEST_F(EngineSettings, StoredOptionsAreReadOnlyWhenAsked)
{
    storeValues({{QStringLiteral("verbatim"), true}, {QStringLiteral("alphaCrop"), 30},
                 {QStringLiteral("recent_0"), QStringLiteral("/a.sup")}});
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), false);
    EXPECT_FALSE(engine.verbatim);
    EXPECT_EQ(engine.alphaCrop, 14);
    EXPECT_TRUE(engine.recentFiles.isEmpty());
}

TEST_F(EngineSettings, DefaultPalettesAreTwoSeparateBuiltInPalettes)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    ASSERT_TRUE(engine.defaultDVDPalette);
    ASSERT_TRUE(engine.currentDVDPalette);
    EXPECT_NE(engine.defaultDVDPalette.get(), engine.currentDVDPalette.get());
    EXPECT_EQ(engine.defaultDVDPalette->getSize(), 16);
    EXPECT_EQ(engine.currentDVDPalette->getSize(), 16);
    // The built-in colours carry alpha 0. QColor compares alpha as well, so the expected colour
    // has to name it.
    EXPECT_EQ(engine.defaultDVDPalette->getColor(1), QColor(240, 240, 240, 0));
    EXPECT_EQ(engine.defaultDVDPalette->getColor(4), QColor(51, 51, 250, 0));

    // Changes the current palette and then looks at the default one. If both shared their colour
    // data, an edited palette could no longer be set back.
    engine.currentDVDPalette->setColor(1, QColor(1, 2, 3, 255));
    EXPECT_EQ(engine.defaultDVDPalette->getColor(1), QColor(240, 240, 240, 0));
}

// Setters that store their option: the key's text on disk, then what a new engine reads from it.
struct SetterCase {
    const char *name;
    std::function<void(SubtitleProcessor &)> set;
    // The one key whose text on disk is compared. A setter that writes two keys, as storeFreeScale
    // does, has the other one checked through loaded.
    const char *key;
    QString storedText;
    std::function<bool(const SubtitleProcessor &)> loaded;
};

class StoringSetter : public EngineSettings, public ::testing::WithParamInterface<SetterCase> {};

// The first engine and its store are destroyed before the second pair is opened, so the option has
// to come back by way of its key and not from a member. The text of the key is checked as well,
// because a changed spelling would make existing settings files unreadable even if the round trip
// still worked.
TEST_P(StoringSetter, RoundTripsThroughTheIniFile)
{
    const SetterCase &c = GetParam();
    {
        auto store = openStore();
        SubtitleProcessor engine(nullptr, store.get(), false);
        c.set(engine);
        engine.syncSettings();
    }
    EXPECT_EQ(storedValue(QString::fromLatin1(c.key)).toString(), c.storedText);

    auto store = openStore();
    SubtitleProcessor reader(nullptr, store.get(), true);
    EXPECT_TRUE(c.loaded(reader));
}

const SetterCase setterCases[] = {
    {"outputModeSupIfo", [](SubtitleProcessor &e) { e.setOutputMode(OutputMode::SUP_IFO); }, "outputMode",
     QStringLiteral("SUP/IFO"), [](const SubtitleProcessor &e) { return e.outputMode == OutputMode::SUP_IFO; }},
    {"outputModeXml", [](SubtitleProcessor &e) { e.setOutputMode(OutputMode::XML); }, "outputMode",
     QStringLiteral("XML/PNG"), [](const SubtitleProcessor &e) { return e.outputMode == OutputMode::XML; }},
    {"outputModeBluRay", [](SubtitleProcessor &e) { e.setOutputMode(OutputMode::SUP_BD); }, "outputMode",
     QStringLiteral("SUP(BD)"), [](const SubtitleProcessor &e) { return e.outputMode == OutputMode::SUP_BD; }},
    {"paletteModeDithered", [](SubtitleProcessor &e) { e.setPaletteMode(PaletteMode::CREATE_DITHERED); },
     "paletteMode", QStringLiteral("dithered"),
     [](const SubtitleProcessor &e) { return e.paletteMode == PaletteMode::CREATE_DITHERED; }},
    {"paletteModeCreateNew", [](SubtitleProcessor &e) { e.setPaletteMode(PaletteMode::CREATE_NEW); },
     "paletteMode", QStringLiteral("create new"),
     [](const SubtitleProcessor &e) { return e.paletteMode == PaletteMode::CREATE_NEW; }},
    {"filterBSpline", [](SubtitleProcessor &e) { e.setScalingFilter(4); }, "filter", QStringLiteral("B-Spline"),
     [](const SubtitleProcessor &e) {
         // The comparison alone would also hold for two null pointers, so the pointer is tested by
         // itself at the end.
         return e.filterIndex == 4 && e.scalingFilter == ScalingFilters::getFilter(4) && e.scalingFilter;
     }},
    {"filterBackToBilinear", [](SubtitleProcessor &e) { e.setScalingFilter(7); e.setScalingFilter(0); }, "filter",
     QStringLiteral("Bilinear"),
     [](const SubtitleProcessor &e) { return e.filterIndex == 0 && !e.scalingFilter; }},
    {"verbatimOn", [](SubtitleProcessor &e) { e.setVerbatim(true); }, "verbatim", QStringLiteral("true"),
     [](const SubtitleProcessor &e) { return e.verbatim; }},
    {"fixZeroAlphaOn", [](SubtitleProcessor &e) { e.setFixZeroAlpha(true); }, "fixZeroAlpha", QStringLiteral("true"),
     [](const SubtitleProcessor &e) { return e.fixZeroAlpha; }},
    {"writePGCEditPalOn", [](SubtitleProcessor &e) { e.setWritePGCEditPal(true); }, "writePGCEditPal",
     QStringLiteral("true"), [](const SubtitleProcessor &e) { return e.writePGCEditPal; }},
    {"storeFreeScaleClampsBoth",
     [](SubtitleProcessor &e) { e.applyFreeScale = true; e.storeFreeScale(3.0, 0.25); }, "freeScaleX",
     QStringLiteral("2"),
     // applyFreeScale itself is the dialog's key: without it the factors are not read.
     [](const SubtitleProcessor &e) { return e.freeScaleX == 1.0 && e.loadFreeScaleX() == 2.0 && e.loadFreeScaleY() == 0.5; }},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoringSetter, ::testing::ValuesIn(setterCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The engine writes through the same settings object the test holds, so the key can be read back
// at once, without a sync.
TEST_F(EngineSettings, SettersChangeTheMemberAndTheKey)
{
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), false);
    engine.setOutputMode(OutputMode::SUP_BD);
    engine.setPaletteMode(PaletteMode::CREATE_NEW);
    engine.setScalingFilter(6);
    engine.setVerbatim(true);
    engine.setFixZeroAlpha(true);
    engine.setWritePGCEditPal(true);
    EXPECT_EQ(engine.outputMode, OutputMode::SUP_BD);
    EXPECT_EQ(engine.paletteMode, PaletteMode::CREATE_NEW);
    EXPECT_EQ(engine.filterIndex, 6);
    EXPECT_EQ(engine.scalingFilter, ScalingFilters::getFilter(6));
    EXPECT_TRUE(engine.verbatim);
    EXPECT_TRUE(engine.fixZeroAlpha);
    EXPECT_TRUE(engine.writePGCEditPal);
    EXPECT_EQ(store->value(QStringLiteral("filter")).toString(), QStringLiteral("Lanczos3"));
}

// Storing the factors is separate from using them: the clamped 2.0 and 0.5 go to the keys while
// the members keep 1.25 and 0.8. The second call lies inside the limits and is stored as given.
TEST_F(EngineSettings, StoreFreeScaleLeavesMembers)
{
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), false);
    engine.freeScaleX = 1.25;
    engine.freeScaleY = 0.8;
    engine.storeFreeScale(3.0, 0.25);
    EXPECT_EQ(store->value(QStringLiteral("freeScaleX")).toDouble(), 2.0);
    EXPECT_EQ(store->value(QStringLiteral("freeScaleY")).toDouble(), 0.5);
    EXPECT_EQ(engine.freeScaleX, 1.25);
    EXPECT_EQ(engine.freeScaleY, 0.8);
    engine.storeFreeScale(1.5, 0.75);
    EXPECT_EQ(store->value(QStringLiteral("freeScaleX")).toDouble(), 1.5);
    EXPECT_EQ(store->value(QStringLiteral("freeScaleY")).toDouble(), 0.75);
}

// Sets valid values first, then tries numbers just outside: filters run from 0 to 7, so 8 and -1
// are refused. A refused value changes neither the member nor the key, so the two still agree
// afterwards.
TEST_F(EngineSettings, SettersIgnoreValuesOutsideTheirEnumeration)
{
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), false);
    engine.setOutputMode(OutputMode::SUP_IFO);
    engine.setScalingFilter(2);
    engine.setPaletteMode(PaletteMode::CREATE_NEW);

    engine.setOutputMode(OutputMode(4));
    engine.setOutputMode(OutputMode(-1));
    engine.setScalingFilter(8);
    engine.setScalingFilter(-1);
    engine.setPaletteMode(PaletteMode(3));

    EXPECT_EQ(engine.outputMode, OutputMode::SUP_IFO);
    EXPECT_EQ(engine.filterIndex, 2);
    EXPECT_EQ(engine.paletteMode, PaletteMode::CREATE_NEW);
    EXPECT_EQ(store->value(QStringLiteral("outputMode")).toString(), QStringLiteral("SUP/IFO"));
    EXPECT_EQ(store->value(QStringLiteral("filter")).toString(), QStringLiteral("Bicubic"));
    EXPECT_EQ(store->value(QStringLiteral("paletteMode")).toString(), QStringLiteral("create new"));
}

// Keys that the conversion dialog and the command line write; the engine reads them at construction.
struct StoredCase {
    const char *name;
    // Holds more than one key where an option counts only together with its switch, such as fpsSrc
    // with convertFPS.
    QList<QPair<QString, QVariant>> values;
    std::function<bool(const SubtitleProcessor &)> loaded;
};

class StoredOption : public EngineSettings, public ::testing::WithParamInterface<StoredCase> {};

// The values are written by another settings object and the engine is built afterwards, because
// stored options are taken over only in the constructor.
TEST_P(StoredOption, IsReadAtConstruction)
{
    storeValues(GetParam().values);
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), true);
    EXPECT_TRUE(GetParam().loaded(engine));
}

// Frame rates, target resolution and scale factors are taken over only if their switch is stored
// as true. A value out of range leaves the default in place and is not clamped. The delay of
// 4294967296 + 9000 would turn into 9000 if it were cut to 32 bits, so it has to be checked at its
// full width. A scale of 4.0 is accepted here, although storeFreeScale would have clamped it to
// 2.0.
const StoredCase storedCases[] = {
    {"mergeDistance", {{QStringLiteral("mergePTSdiff"), 9000}},
     [](const SubtitleProcessor &e) { return e.mergePTSdiff == 9000; }},
    {"alphaCrop", {{QStringLiteral("alphaCrop"), 40}}, [](const SubtitleProcessor &e) { return e.alphaCrop == 40; }},
    {"filterLanczos3", {{QStringLiteral("filter"), QStringLiteral("Lanczos3")}},
     [](const SubtitleProcessor &e) {
         return e.filterIndex == 6 && e.scalingFilter && e.scalingFilter == ScalingFilters::getFilter(6);
     }},
    {"outputModeSupIfo", {{QStringLiteral("outputMode"), QStringLiteral("SUP/IFO")}},
     [](const SubtitleProcessor &e) { return e.outputMode == OutputMode::SUP_IFO; }},
    {"paletteModeDithered", {{QStringLiteral("paletteMode"), QStringLiteral("dithered")}},
     [](const SubtitleProcessor &e) { return e.paletteMode == PaletteMode::CREATE_DITHERED; }},
    {"frameRatesExactly",
     {{QStringLiteral("convertFPS"), true}, {QStringLiteral("fpsSrc"), 25.0},
      {QStringLiteral("fpsTrg"), 24000.0 / 1001.0}},
     [](const SubtitleProcessor &e) {
         // The literal is 24000 / 1001 as a double. The exact comparison shows that the rate loses
         // no digits on its way through the text of the INI file.
         return e.convertFPS && e.fpsSrc == 25.0 && e.fpsTrg == 23.976023976023978;
     }},
    {"frameRatesOnlyWhenConverting",
     {{QStringLiteral("convertFPS"), false}, {QStringLiteral("fpsSrc"), 25.0}, {QStringLiteral("fpsTrg"), 50.0}},
     [](const SubtitleProcessor &e) { return !e.convertFPS && e.fpsSrc == 24000.0 / 1001.0 && e.fpsTrg == 25.0; }},
    {"resolutionWhenConverting",
     {{QStringLiteral("convertResolution"), true}, {QStringLiteral("resolutionTrg"), QStringLiteral("NTSC (720x480)")}},
     [](const SubtitleProcessor &e) { return e.convertResolution && e.resolutionTrg == Resolution::NTSC; }},
    {"resolutionWithMinus",
     {{QStringLiteral("convertResolution"), true},
      {QStringLiteral("resolutionTrg"), QStringLiteral("1080p- (1440x1080)")}},
     [](const SubtitleProcessor &e) { return e.resolutionTrg == Resolution::HD_1440x1080; }},
    {"resolutionOnlyWhenConverting",
     {{QStringLiteral("convertResolution"), false}, {QStringLiteral("resolutionTrg"), QStringLiteral("NTSC (720x480)")}},
     [](const SubtitleProcessor &e) { return !e.convertResolution && e.resolutionTrg == Resolution::PAL; }},
    {"delayShortFramesMinimumTime",
     {{QStringLiteral("delayPTS"), -1800}, {QStringLiteral("fixShortFrames"), true},
      {QStringLiteral("minTimePTS"), 90000}},
     [](const SubtitleProcessor &e) { return e.delayPTS == -1800 && e.fixShortFrames && e.minTimePTS == 90000; }},
    {"delayTakenAsStored", {{QStringLiteral("delayPTS"), 1000}, {QStringLiteral("convertFPS"), true}},
     [](const SubtitleProcessor &e) { return e.delayPTS == 1000; }},
    // Stored values beyond what the options accept are ignored: the engine keeps its own.
    {"delayBeyondTheLimitIgnored", {{QStringLiteral("delayPTS"), 2147483647}},
     [](const SubtitleProcessor &e) { return e.delayPTS == 0; }},
    {"delayBelowTheLimitIgnored", {{QStringLiteral("delayPTS"), -2147483647LL - 1}},
     [](const SubtitleProcessor &e) { return e.delayPTS == 0; }},
    {"delayBeyondAnIntIgnored", {{QStringLiteral("delayPTS"), 4294967296LL + 9000}},
     [](const SubtitleProcessor &e) { return e.delayPTS == 0; }},
    {"largestDelayTaken", {{QStringLiteral("delayPTS"), SubtitleProcessor::maxOptionTicks}},
     [](const SubtitleProcessor &e) { return e.delayPTS == SubtitleProcessor::maxOptionTicks; }},
    {"negativeMinimumTimeIgnored", {{QStringLiteral("minTimePTS"), -1}},
     [](const SubtitleProcessor &e) { return e.minTimePTS == 45000; }},
    {"mergeTimeBeyondTheLimitIgnored", {{QStringLiteral("mergePTSdiff"), 2147483647}},
     [](const SubtitleProcessor &e) { return e.mergePTSdiff == 18000; }},
    {"alphaCropBeyondAByteIgnored", {{QStringLiteral("alphaCrop"), 300}},
     [](const SubtitleProcessor &e) { return e.alphaCrop == 14; }},
    {"frameRatesBelowOneIgnored",
     {{QStringLiteral("convertFPS"), true}, {QStringLiteral("fpsSrc"), 0.5}, {QStringLiteral("fpsTrg"), 0.0000001}},
     [](const SubtitleProcessor &e) { return e.fpsSrc == 24000.0 / 1001.0 && e.fpsTrg == 25.0; }},
    {"frameRatesAboveTheLimitIgnored",
     {{QStringLiteral("convertFPS"), true}, {QStringLiteral("fpsSrc"), 1e6}, {QStringLiteral("fpsTrg"), 1000.5}},
     [](const SubtitleProcessor &e) { return e.fpsSrc == 24000.0 / 1001.0 && e.fpsTrg == 25.0; }},
    {"freeScaleWhenApplied",
     {{QStringLiteral("applyFreeScale"), true}, {QStringLiteral("freeScaleX"), 1.5},
      {QStringLiteral("freeScaleY"), 0.75}},
     [](const SubtitleProcessor &e) { return e.applyFreeScale && e.freeScaleX == 1.5 && e.freeScaleY == 0.75; }},
    {"freeScaleOnlyWhenApplied",
     {{QStringLiteral("applyFreeScale"), false}, {QStringLiteral("freeScaleX"), 1.5}},
     [](const SubtitleProcessor &e) { return !e.applyFreeScale && e.freeScaleX == 1.0; }},
    {"freeScaleNotClampedWhenRead",
     {{QStringLiteral("applyFreeScale"), true}, {QStringLiteral("freeScaleX"), 4.0}},
     [](const SubtitleProcessor &e) { return e.freeScaleX == 4.0 && e.freeScaleY == 1.0; }},
    {"flags",
     {{QStringLiteral("verbatim"), true}, {QStringLiteral("writePGCEditPal"), true},
      {QStringLiteral("fixZeroAlpha"), true}},
     [](const SubtitleProcessor &e) { return e.verbatim && e.writePGCEditPal && e.fixZeroAlpha; }},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoredOption, ::testing::ValuesIn(storedCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The load methods look in the store each time they are called. The engine was built without
// reading it, so its members still hold the defaults, and the second half shows that asking for a
// stored value does not copy it into the member.
TEST_F(EngineSettings, GettersReadStoredValuesWithoutChangingTheEngine)
{
    storeValues({{QStringLiteral("fpsSrc"), 25.0}, {QStringLiteral("fpsTrg"), 30000.0 / 1001.0},
                 {QStringLiteral("delayPTS"), 3600}, {QStringLiteral("convertFPS"), true},
                 {QStringLiteral("freeScaleX"), 1.5}, {QStringLiteral("freeScaleY"), 0.5},
                 {QStringLiteral("minTimePTS"), 9000}, {QStringLiteral("resolutionTrg"), QStringLiteral("720p (1280x720)")},
                 {QStringLiteral("applyFreeScale"), true}, {QStringLiteral("fixShortFrames"), true},
                 {QStringLiteral("convertResolution"), true}});
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), false);
    EXPECT_EQ(engine.loadFpsSrc(), 25.0);
    EXPECT_EQ(engine.loadFpsTrg(), 30000.0 / 1001.0);
    EXPECT_EQ(engine.loadDelayPTS(), 3600);
    EXPECT_TRUE(engine.loadConvertFPS());
    EXPECT_EQ(engine.loadFreeScaleX(), 1.5);
    EXPECT_EQ(engine.loadFreeScaleY(), 0.5);
    EXPECT_EQ(engine.loadMinTimePTS(), 9000);
    EXPECT_EQ(engine.loadResolutionTrg(), Resolution::HD_720);
    EXPECT_TRUE(engine.loadApplyFreeScale());
    EXPECT_TRUE(engine.loadFixShortFrames());
    EXPECT_TRUE(engine.loadConvertResolution());

    EXPECT_EQ(engine.fpsSrc, 24000.0 / 1001.0);
    EXPECT_EQ(engine.fpsTrg, 25.0);
    EXPECT_EQ(engine.delayPTS, 0);
    EXPECT_EQ(engine.resolutionTrg, Resolution::PAL);
    EXPECT_FALSE(engine.convertFPS);
}

// With an empty store each load method falls back to the current member and not to the built-in
// default. The members are therefore set to values that differ from the defaults, such as a delay
// of 7 instead of 0.
TEST_F(EngineSettings, GettersGiveTheMembersForAbsentKeys)
{
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), false);
    engine.fpsSrc = 50.0;
    engine.fpsTrg = 24.0;
    engine.delayPTS = 7;
    engine.minTimePTS = 8;
    engine.freeScaleX = 1.1;
    engine.freeScaleY = 1.2;
    engine.resolutionTrg = Resolution::HD_1080;
    engine.convertFPS = true;
    engine.applyFreeScale = true;
    engine.fixShortFrames = true;
    engine.convertResolution = true;
    EXPECT_EQ(engine.loadFpsSrc(), 50.0);
    EXPECT_EQ(engine.loadFpsTrg(), 24.0);
    EXPECT_EQ(engine.loadDelayPTS(), 7);
    EXPECT_EQ(engine.loadMinTimePTS(), 8);
    EXPECT_EQ(engine.loadFreeScaleX(), 1.1);
    EXPECT_EQ(engine.loadFreeScaleY(), 1.2);
    EXPECT_EQ(engine.loadResolutionTrg(), Resolution::HD_1080);
    EXPECT_TRUE(engine.loadConvertFPS());
    EXPECT_TRUE(engine.loadApplyFreeScale());
    EXPECT_TRUE(engine.loadFixShortFrames());
    EXPECT_TRUE(engine.loadConvertResolution());
}

// Names have to match exactly: lanczos3 and Dithered fail on their case alone, and SUP is no
// complete mode name. Both switches are true, so the bad resolution and rates are really looked
// at. The switches themselves are still taken over.
TEST_F(EngineSettings, DamagedFileKeepsTheDefaults)
{
    writeIni("[General]\n"
             "filter=lanczos3\n"
             "paletteMode=Dithered\n"
             "outputMode=SUP\n"
             "convertResolution=true\n"
             "resolutionTrg=PAL 720x576\n"
             "convertFPS=true\n"
             "fpsSrc=abc\n"
             "fpsTrg=-25\n");
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), true);
    EXPECT_EQ(engine.filterIndex, 0);
    EXPECT_EQ(engine.scalingFilter, nullptr);
    EXPECT_EQ(engine.paletteMode, PaletteMode::KEEP_EXISTING);
    EXPECT_EQ(engine.outputMode, OutputMode::VOBSUB);
    EXPECT_TRUE(engine.convertResolution);
    EXPECT_EQ(engine.resolutionTrg, Resolution::PAL);
    EXPECT_EQ(engine.loadResolutionTrg(), Resolution::PAL);
    EXPECT_TRUE(engine.convertFPS);
    EXPECT_EQ(engine.fpsSrc, 24000.0 / 1001.0);
    EXPECT_EQ(engine.fpsTrg, 25.0);
    // The load methods apply the same checks as the constructor, so a dialog that asks for the
    // stored rate does not get the bad value either.
    EXPECT_EQ(engine.loadFpsSrc(), 24000.0 / 1001.0);
    EXPECT_EQ(engine.loadFpsTrg(), 25.0);
}

// Each key is judged by itself: the palette mode without a name keeps its default, while the
// filter before it and the keys after it are taken over.
TEST_F(EngineSettings, DamagedFileStillReadsItsGoodKeys)
{
    writeIni("[General]\n"
             "filter=Mitchell\n"
             "paletteMode=\n"
             "outputMode=XML/PNG\n"
             "verbatim=true\n");
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), true);
    EXPECT_EQ(engine.filterIndex, 7);
    EXPECT_EQ(engine.paletteMode, PaletteMode::KEEP_EXISTING);
    EXPECT_EQ(engine.outputMode, OutputMode::XML);
    EXPECT_TRUE(engine.verbatim);
}

// Runs both frame rates through texts that are no usable rate: zero, negative, not a number,
// infinite, or a number with letters behind it.
class DamagedFrameRate : public EngineSettings, public ::testing::WithParamInterface<const char *> {};

TEST_P(DamagedFrameRate, IsIgnored)
{
    // The rates are read only with convertFPS on, so without that line the test would pass
    // whatever the checks did.
    writeIni(QByteArray("[General]\nconvertFPS=true\nfpsSrc=") + GetParam() + "\nfpsTrg=" + GetParam() + "\n");
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), true);
    // The source rate is the telling one for "25fps": if the leading digits were accepted it would
    // become 25, whereas the target rate is 25 by default anyway.
    EXPECT_EQ(engine.fpsSrc, 24000.0 / 1001.0);
    EXPECT_EQ(engine.fpsTrg, 25.0);
    EXPECT_EQ(engine.loadFpsSrc(), 24000.0 / 1001.0);
    EXPECT_EQ(engine.loadFpsTrg(), 25.0);
}

// The cases are named by their index, because values such as -25 contain characters that a
// GoogleTest name may not have.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedFrameRate,
                         ::testing::Values("0", "-25", "abc", "nan", "inf", "", "25fps"),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// A null store is allowed even when the constructor is asked to read it. Every call that would
// store, flush or remove has to cope with that and still do its work on the members, and the load
// methods return the members.
TEST(EngineWithoutSettings, SettersChangeOnlyTheirMembers)
{
    SubtitleProcessor engine(nullptr, nullptr, true);
    engine.setOutputMode(OutputMode::XML);
    engine.setPaletteMode(PaletteMode::CREATE_DITHERED);
    engine.setScalingFilter(1);
    engine.setVerbatim(true);
    engine.setFixZeroAlpha(true);
    engine.setWritePGCEditPal(true);
    engine.storeFreeScale(1.5, 1.5);
    engine.addRecent(QStringLiteral("/a.sup"));
    engine.removeRecent(QStringLiteral("/b.sup"));
    engine.syncSettings();
    engine.shutdown();
    EXPECT_EQ(engine.outputMode, OutputMode::XML);
    EXPECT_EQ(engine.paletteMode, PaletteMode::CREATE_DITHERED);
    EXPECT_EQ(engine.filterIndex, 1);
    EXPECT_TRUE(engine.verbatim);
    // The recent list works in memory alone, and removing a name that is not in it does no harm.
    EXPECT_EQ(engine.recentFiles, QStringList{QStringLiteral("/a.sup")});
    EXPECT_EQ(engine.loadFpsTrg(), 25.0);
    EXPECT_EQ(engine.loadResolutionTrg(), Resolution::PAL);
}

// ---- the settings file ------------------------------------------------------------------------

// A name the palette editor may be given, and whether it is the settings file of an engine whose
// store is pictova++.ini in the folder (written or not yet).
struct SettingsFileCase {
    const char *name;
    // False stands for a first run: the store has a path but no file yet, so there is no file on
    // disk to compare with.
    bool written;
    const char *file;   // in the folder; "link" and "hardLink" name the settings file, made for the case
    bool isSettingsFile;
};

class SettingsFile : public EngineSettings, public ::testing::WithParamInterface<SettingsFileCase> {};

// A file counts as the settings file if it is the same file on disk, whatever path or link leads
// to it. Before the first write only the name can decide. Writing a palette over the settings
// would lose every option, so a link must not slip through.
TEST_P(SettingsFile, IsKnownByItsFileNotByItsName)
{
    const SettingsFileCase &c = GetParam();
    if (c.written)
        storeValues({{QStringLiteral("verbatim"), true}});
    // Confirms the starting point of the case: either the settings file is on disk or it has not
    // been created.
    ASSERT_EQ(QFile::exists(iniPath()), c.written);
    // Needed for the two links, and for the path sub/../pictova++.ini, which can be followed only
    // if the folder exists.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
    const QString file = m_dir.filePath(QString::fromUtf8(c.file));
    // A hard link needs an existing file, so the links are made only for the cases with a written
    // settings file.
    if (c.written) {
        ASSERT_TRUE(QFile::link(iniPath(), m_dir.filePath(QStringLiteral("sub/link.ini"))));
        // The global link function of POSIX makes a second directory entry for the same file,
        // where QFile::link makes a symbolic link on Unix. It returns 0 on success.
        ASSERT_EQ(::link(QFile::encodeName(iniPath()).constData(),
                         QFile::encodeName(m_dir.filePath(QStringLiteral("sub/hard.ini"))).constData()),
                  0);
    }
    // Exists in every case, so a second INI file in the same folder is shown not to be mistaken
    // for the settings.
    ASSERT_TRUE(writeFile(m_dir.filePath(QStringLiteral("other.ini")), "Color_0=1,2,3\n"));

    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), false);
    EXPECT_EQ(engine.isSettingsFile(file), c.isSettingsFile);
    // Without a store there is no settings file, so even the right name is answered with false.
    SubtitleProcessor withoutStore(nullptr, nullptr, false);
    EXPECT_FALSE(withoutStore.isSettingsFile(file));
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFile, ::testing::Values(
    SettingsFileCase{"itsName", true, "pictova++.ini", true},
    SettingsFileCase{"itsNameThroughTheFolder", true, "sub/../pictova++.ini", true},
    SettingsFileCase{"aSymbolicLink", true, "sub/link.ini", true},
    SettingsFileCase{"aHardLink", true, "sub/hard.ini", true},
    SettingsFileCase{"anotherFile", true, "other.ini", false},
    SettingsFileCase{"aNewFile", true, "new.ini", false},
    SettingsFileCase{"itsNameBeforeTheFirstWrite", false, "pictova++.ini", true},
    SettingsFileCase{"anotherFileBeforeTheFirstWrite", false, "other.ini", false},
    SettingsFileCase{"aNewFileBeforeTheFirstWrite", false, "new.ini", false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- move modes -------------------------------------------------------------------------------

struct MoveCase {
    const char *name;
    MoveModeX x;
    MoveModeY y;
    bool moveCaptions;
};

class MoveModes : public ::testing::TestWithParam<MoveCase> {};

// The flag depends on both modes together, so both orders of the setters are tried. With KEEP and
// INSIDE in the second order, Y turns the flag on and X is then set to KEEP; a setter that looked
// only at its own argument would turn it off again.
TEST_P(MoveModes, SetMoveCaptionsWhenEitherIsNotKeep)
{
    const MoveCase &c = GetParam();
    SubtitleProcessor xFirst(nullptr, nullptr, false);
    xFirst.setMoveModeX(c.x);
    xFirst.setMoveModeY(c.y);
    EXPECT_EQ(xFirst.moveCaptions, c.moveCaptions);

    SubtitleProcessor yFirst(nullptr, nullptr, false);
    yFirst.setMoveModeY(c.y);
    yFirst.setMoveModeX(c.x);
    EXPECT_EQ(yFirst.moveCaptions, c.moveCaptions);
    EXPECT_EQ(yFirst.moveModeX, c.x);
    EXPECT_EQ(yFirst.moveModeY, c.y);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveModes, ::testing::Values(
    MoveCase{"bothKeep", MoveModeX::KEEP, MoveModeY::KEEP, false},
    MoveCase{"keepXInsideY", MoveModeX::KEEP, MoveModeY::INSIDE, true},
    MoveCase{"centerXKeepY", MoveModeX::CENTER, MoveModeY::KEEP, true},
    MoveCase{"originBoth", MoveModeX::ORIGIN, MoveModeY::ORIGIN, true}),
    [](const auto &info) { return std::string(info.param.name); });

// KEEP for X leaves the flag on while Y still moves. It goes off only once neither direction is
// moved.
TEST(MoveModes, BackToKeepClearsTheFlag)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.setMoveModeY(MoveModeY::OUTSIDE);
    engine.setMoveModeX(MoveModeX::KEEP);
    EXPECT_TRUE(engine.moveCaptions);
    engine.setMoveModeY(MoveModeY::KEEP);
    EXPECT_FALSE(engine.moveCaptions);
}

// ---- recent files -----------------------------------------------------------------------------

class RecentFiles : public EngineSettings
{
protected:
    // The recent entries as they stand in the file on disk: settings objects of one process share
    // unflushed changes, so only the file itself shows what a flush wrote.
    QStringList storedRecent() const
    {
        QStringList entries;
        // Goes through the raw lines in file order, so a comparison with the result also checks
        // how the entries are numbered. Each line is returned whole, key and value.
        for (const QByteArray &line : diskText().split('\n')) {
            if (line.startsWith("recent_"))
                entries.append(QString::fromUtf8(line));
        }
        return entries;
    }

    QByteArray diskText() const
    {
        QFile file(iniPath());
        // A file that cannot be opened, such as one not written yet, gives an empty text, which
        // the callers see as no entries.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Six names are added and five remain: the newest gets recent_0 and /1.sup falls out. A second
// engine then reads the list back in the same order, so the numbering carries the order.
TEST_F(RecentFiles, NewestFirstAndTheSixthDropsTheOldest)
{
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), false);
    for (const char *name : {"/1.sup", "/2.sup", "/3.sup", "/4.sup", "/5.sup", "/6.sup"})
        engine.addRecent(QString::fromLatin1(name));
    engine.syncSettings();
    EXPECT_EQ(engine.recentFiles, (QStringList{"/6.sup", "/5.sup", "/4.sup", "/3.sup", "/2.sup"}));
    EXPECT_EQ(storedRecent(), (QStringList{"recent_0=/6.sup", "recent_1=/5.sup", "recent_2=/4.sup",
                                           "recent_3=/3.sup", "recent_4=/2.sup"}));

    auto again = openStore();
    SubtitleProcessor reader(nullptr, again.get(), true);
    EXPECT_EQ(reader.recentFiles, engine.recentFiles);
}

// A name that is already in the list is not moved to the front: /b.sup stays second. The deleted
// recent_0 does not return, so the store was not rewritten either.
TEST_F(RecentFiles, KnownFileChangesNeitherListNorStore)
{
    storeValues({{QStringLiteral("recent_0"), QStringLiteral("/a.sup")},
                 {QStringLiteral("recent_1"), QStringLiteral("/b.sup")}});
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), true);
    store->remove(QStringLiteral("recent_0"));   // would come back if addRecent wrote the list again
    engine.addRecent(QStringLiteral("/b.sup"));
    engine.syncSettings();
    EXPECT_EQ(engine.recentFiles, (QStringList{"/a.sup", "/b.sup"}));
    EXPECT_EQ(storedRecent(), QStringList{"recent_1=/b.sup"});
}

// Two names that differ only in case are two files, so the second is added in front and not taken
// for a known one.
TEST_F(RecentFiles, NamesCompareCaseSensitively)
{
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), false);
    engine.addRecent(QStringLiteral("/A.sup"));
    engine.addRecent(QStringLiteral("/a.sup"));
    EXPECT_EQ(engine.recentFiles, (QStringList{"/a.sup", "/A.sup"}));
}

// The keys are numbered afresh after a removal: /c.sup moves from recent_2 to recent_1 and
// recent_2 disappears, leaving no gap and no duplicate.
TEST_F(RecentFiles, RemovingTheMiddleLeavesTwoKeys)
{
    storeValues({{QStringLiteral("recent_0"), QStringLiteral("/a.sup")},
                 {QStringLiteral("recent_1"), QStringLiteral("/b.sup")},
                 {QStringLiteral("recent_2"), QStringLiteral("/c.sup")}});
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), true);
    engine.removeRecent(QStringLiteral("/b.sup"));
    EXPECT_EQ(engine.recentFiles, (QStringList{"/a.sup", "/c.sup"}));
    // Flushed by the removal itself: a fresh reader sees it without a sync here.
    EXPECT_EQ(storedRecent(), (QStringList{"recent_0=/a.sup", "recent_1=/c.sup"}));
}

// Writing the shorter list is not enough, since the highest old key would survive and bring its
// file back at the next start. After the first removal recent_1 must be gone, and after the second
// no recent key may remain.
TEST_F(RecentFiles, RemovingTheLastStoredEntryLeavesNoStaleKey)
{
    storeValues({{QStringLiteral("recent_0"), QStringLiteral("/a.sup")},
                 {QStringLiteral("recent_1"), QStringLiteral("/b.sup")}});
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), true);
    engine.removeRecent(QStringLiteral("/a.sup"));
    EXPECT_EQ(storedRecent(), QStringList{"recent_0=/b.sup"});
    engine.removeRecent(QStringLiteral("/b.sup"));
    EXPECT_TRUE(storedRecent().isEmpty());
    EXPECT_TRUE(engine.recentFiles.isEmpty());
}

// The name is in the list but under no recent key. It leaves the list, while the store is neither
// rewritten nor flushed.
TEST_F(RecentFiles, UnknownNameChangesOnlyTheListAndDoesNotFlush)
{
    storeValues({{QStringLiteral("recent_0"), QStringLiteral("/a.sup")}});
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), true);
    engine.recentFiles.append(QStringLiteral("/listed-only.sup"));
    store->setValue(QStringLiteral("pending"), 1);   // reaches the file only with a flush
    engine.removeRecent(QStringLiteral("/listed-only.sup"));
    EXPECT_EQ(engine.recentFiles, QStringList{"/a.sup"});
    EXPECT_EQ(storedRecent(), QStringList{"recent_0=/a.sup"});
    // The pending key acts as a probe: any flush during the removal would have carried it into the
    // file.
    EXPECT_FALSE(diskText().contains("pending"));
}

// The constructor takes each key that contains "recent" in lower case. Of the nine keys, recent_0
// to recent_5 and myrecentfile give seven entries; recent_6 has no path and Recent_9 has a capital
// letter. The limit of five is not applied while reading.
TEST_F(RecentFiles, AnyKeyNamedRecentIsReadAndAllStoredEntriesKept)
{
    storeValues({{QStringLiteral("recent_0"), QStringLiteral("/0.sup")},
                 {QStringLiteral("recent_1"), QStringLiteral("/1.sup")},
                 {QStringLiteral("recent_2"), QStringLiteral("/2.sup")},
                 {QStringLiteral("recent_3"), QStringLiteral("/3.sup")},
                 {QStringLiteral("recent_4"), QStringLiteral("/4.sup")},
                 {QStringLiteral("recent_5"), QStringLiteral("/5.sup")},
                 {QStringLiteral("recent_6"), QString()},
                 {QStringLiteral("myrecentfile"), QStringLiteral("/other.sup")},
                 {QStringLiteral("Recent_9"), QStringLiteral("/capital.sup")}});
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), true);
    EXPECT_EQ(engine.recentFiles.size(), 7);
    EXPECT_TRUE(engine.recentFiles.contains(QStringLiteral("/other.sup")));
    EXPECT_FALSE(engine.recentFiles.contains(QStringLiteral("/capital.sup")));

    engine.addRecent(QStringLiteral("/new.sup"));
    // Adding to a list that is already longer than five drops one entry for the new one and does
    // not cut the list down to five.
    EXPECT_EQ(engine.recentFiles.size(), 7);
    EXPECT_EQ(engine.recentFiles.first(), QStringLiteral("/new.sup"));
}

TEST_F(RecentFiles, RemovingKeepsAnotherKeyHoldingTheSamePath)
{
    // The window's last loaded file is no recent entry, even when it names the file removed.
    storeValues({{QStringLiteral("loadPath"), QStringLiteral("/gone.sup")},
                 {QStringLiteral("recent_0"), QStringLiteral("/b.sup")}});
    auto store = openStore();
    SubtitleProcessor engine(nullptr, store.get(), true);
    // Puts the name into the list directly, so the only key in the store that holds this path is
    // loadPath. A removal that searched all keys by value would delete that one.
    engine.recentFiles.prepend(QStringLiteral("/gone.sup"));
    engine.removeRecent(QStringLiteral("/gone.sup"));
    engine.syncSettings();
    EXPECT_TRUE(diskText().contains("loadPath=/gone.sup"));
    EXPECT_EQ(storedRecent(), QStringList{"recent_0=/b.sup"});
    EXPECT_EQ(engine.recentFiles, QStringList{"/b.sup"});
}

} // namespace
