/*
 * Runs the test classes linked into one executable and turns their results into the exit status.
 * Static initialisers fill a list of names and factories before main starts. main then builds the
 * application object, sorts its arguments into class names and QtTest options, and creates, runs
 * and destroys the selected classes one at a time.
 */
#include "common/test_main.h"

#if defined(YORV_TEST_DEFERS_WEB_GRAPHICS)
#include "editor/web_engine_graphics.h"
#endif

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#if defined(QT_WIDGETS_LIB)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace yorvtest {
namespace {
// The list is a function-local static, built on first use, so registrations from other files work
// in whatever order their static initialisers run.
std::vector<std::pair<QString, std::function<QObject*()>>>& registry() {
    static std::vector<std::pair<QString, std::function<QObject*()>>> tests;
    return tests;
}
} // namespace

int registerTest(const char* name, std::function<QObject*()> factory) {
    registry().emplace_back(QString::fromLatin1(name), std::move(factory));
    return int(registry().size());
}
} // namespace yorvtest

int main(int argc, char** argv) {
    // A platform chosen by the caller wins. This has to be set before the application object
    // exists, because its constructor loads the platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#if defined(YORV_TEST_DEFERS_WEB_GRAPHICS)
    // Web pages start their graphics as the program does: with the first page.
    deferWebEngineGraphics();
#else
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("Yorv"));

    QStringList selected;
    QStringList qtestArgs{QString::fromLocal8Bit(argv[0])};
    const QStringList args = app.arguments().mid(1);
    // "A B -- -maxwarnings 5" selects A and B and passes the rest on. Without "--", the leading
    // dash decides, so the 5 would count as a class name.
    const qsizetype split = args.indexOf(QStringLiteral("--"));
    if (split >= 0) {
        selected = args.mid(0, split);
        qtestArgs += args.mid(split + 1);
    } else {
        for (const QString& arg : args)
            (arg.startsWith('-') ? qtestArgs : selected) << arg;
    }

    // A second log, read back after each class, so that the failures are repeated at the end
    // of the output, where a long run's log is not cut.
    QTemporaryDir logDir;
    const QString logPath = logDir.filePath(QStringLiteral("log.txt"));
    const bool repeatFailures = logDir.isValid() && !qtestArgs.contains(QStringLiteral("-o"));
    // Once any -o is given, QtTest writes only to the named outputs, so the console ("-") has to
    // be named too.
    if (repeatFailures)
        qtestArgs << QStringLiteral("-o") << logPath + QStringLiteral(",txt")
                  << QStringLiteral("-o") << QStringLiteral("-,txt");

    int failures = 0;
    int ran = 0;
    QStringList failed;
    for (const auto& [name, factory] : yorvtest::registry()) {
        if (!selected.isEmpty() && !selected.contains(name))
            continue;
        std::unique_ptr<QObject> test(factory());
        failures += QTest::qExec(test.get(), qtestArgs);
        ++ran;
        QFile log(logPath);
        if (!repeatFailures || !log.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        // A failure is its "FAIL!" line plus the indented lines below it; any other line, even an
        // empty one, ends it.
        bool inFailure = false;
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (line.startsWith("FAIL!"))
                inFailure = true;
            else if (!line.startsWith(' '))
                inFailure = false;
            if (inFailure)
                failed << QString::fromUtf8(line);
        }
    }
    // A mistyped class name must not pass as a successful run of nothing.
    if (ran == 0) {
        qWarning("no test class matched");
        return 1;
    }
    if (!failed.isEmpty())
        fprintf(stdout, "\nFailures of this run:\n%s\n", qPrintable(failed.join(u'\n')));
    return failures == 0 ? 0 : 1;
}
