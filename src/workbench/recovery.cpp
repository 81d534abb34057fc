#include "recovery.h"

#include "data/testtables.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/textfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

namespace Recovery {

namespace {

const QString FolderFile = QStringLiteral("folder.txt");

// One folder per test, named after the test folder's path (as bytes, whatever their encoding).
QString copyFolder(const QString &testFolder)
{
    const QByteArray key = QFile::encodeName(QDir(testFolder).absolutePath());
    return QDir(folder()).filePath(
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()));
}

} // namespace

QString folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("recovery"));
}

void keep(const QString &testFolder, const TClientDataSet &header, const TClientDataSet &questions)
{
    const QString copy = copyFolder(testFolder);
    if (!QDir().mkpath(copy)) {
        throw EInOutError(
            QStringLiteral("Не удаётся создать папку \"%1\"").arg(QDir::toNativeSeparators(copy)));
    }
    const TestTables::WriteGuard guard(copy);
    TextFile::AtomicBatch batch;
    header.writeInto(batch, QDir(copy).filePath(TestTables::HeaderFile));
    questions.writeInto(batch, QDir(copy).filePath(TestTables::QuestionFile));
    batch.add(QDir(copy).filePath(FolderFile), QDir(testFolder).absolutePath().toUtf8());
    batch.commit();
}

bool exists(const QString &testFolder, QString *topic)
{
    const QString copy = copyFolder(testFolder);
    if (!QFile::exists(QDir(copy).filePath(TestTables::HeaderFile))
        && !TextFile::commitPending(copy)) {
        return false;
    }
    if (topic) {
        try {
            TClientDataSet header;
            TClientDataSet questions;
            TestTables::declareQuestionFields(questions);
            TestTables::openIn(copy, header, questions);
            *topic = header.fieldText(QStringLiteral("name_test"));
            header.closeWithoutWriting();
            questions.closeWithoutWriting();
        } catch (const Exception &) {
            return false; // a copy that can't be read restores nothing
        }
    }
    return true;
}

void restore(const QString &testFolder, TClientDataSet &header, TClientDataSet &questions)
{
    const QString copy = copyFolder(testFolder);
    const TestTables::ReadGuard guard(copy);
    header.openCopy(QDir(copy).filePath(TestTables::HeaderFile));
    questions.openCopy(QDir(copy).filePath(TestTables::QuestionFile));
}

void discard(const QString &testFolder)
{
    QDir(copyFolder(testFolder)).removeRecursively();
}

} // namespace Recovery
