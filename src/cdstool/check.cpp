/*
 * Runs the test checker over one folder and turns its findings into text lines or a JSON array on
 * stdout, while usage and read errors go to stderr. The arguments are settled first, then the
 * folder is read and checked inside one try block, so findings are printed after the whole check
 * has finished. The exit code follows the errors counted in the result, not whether something was
 * printed.
 */
#include "check.h"

#include "exitcodes.h"

#include "quiz/testchecker.h"
#include "tables/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>

namespace {

constexpr int Clean = ExitCode::Done;
constexpr int HasErrors = ExitCode::Findings;
constexpr int Unreadable = ExitCode::Failed;

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// For a person: the severity in words, then the message, which names its question. The codes
// are for scripts, in --json.
QString line(const TestChecker::Finding &finding)
{
    return (finding.severity == TestChecker::Severity::Error ? QStringLiteral("ошибка: ")
                                                             : QStringLiteral("предупреждение: "))
           + finding.message + QLatin1Char('\n');
}

QJsonObject object(const TestChecker::Finding &finding)
{
    // A finding tied to no question gets an explicit null, so each object carries the same four
    // keys.
    return {{QStringLiteral("severity"), TestChecker::severityName(finding.severity)},
            {QStringLiteral("code"), finding.code},
            {QStringLiteral("question"),
             finding.question ? QJsonValue(*finding.question) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("message"), finding.message}};
}

} // namespace

int checkCommand(int argc, char **argv)
{
    bool json = false;
    int i = 2;
    if (i < argc && std::strcmp(argv[i], "--json") == 0) {
        json = true;
        ++i;
    }
    // Exactly one argument must remain. For "cdstool check --json DIR" argc is 4 and i is 3, which
    // passes; a missing folder or an extra word ends in the usage text.
    if (i + 1 != argc) {
        print(stderr, QStringLiteral("Использование: cdstool check [--json] ПАПКА\n"));
        return Unreadable;
    }
    const QString folder = QFile::decodeName(argv[i]);
    TestChecker::Result result;
    try {
        result = TestChecker::check(TestChecker::readFolder(folder));
    } catch (const Exception &e) {
        print(stderr, QStringLiteral("cdstool: %1\n").arg(e.message()));
        return Unreadable;
    }
    if (json) {
        QJsonArray findings;
        for (const TestChecker::Finding &finding : result.findings) {
            findings.append(object(finding));
        }
        print(stdout, QString::fromUtf8(QJsonDocument(findings).toJson(QJsonDocument::Indented)));
    } else {
        for (const TestChecker::Finding &finding : result.findings) {
            print(stdout, line(finding));
        }
    }
    // Warnings alone still exit with 0, although they have been printed.
    return result.errorCount() > 0 ? HasErrors : Clean;
}
