// A helper of the share test: what the file layer says of a path, and a writer and a reader of
// one test as the programs write and read it.
//   location PATH   Local, Network or Fuse
//   save FOLDER N   N saves, each giving the topic and every question's text the next number
//   read FOLDER     the test read once: exit 0 when the topic and every question are of one
//                   save (its topic printed), 1 when they are of two (printed), 2 when it can't be read

#include "quiz/testfolder.h"
#include "quiz/testtables.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/filesystem.h"
#include "tables/filesystemqt.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

struct Opened
{
    TClientDataSet header;
    TClientDataSet questions;

    explicit Opened(const QString &folder)
    {
        TestTables::declareQuestionFields(questions);
        TestFolder(folder).open(header, questions);
    }
    ~Opened()
    {
        header.closeWithoutWriting();
        questions.closeWithoutWriting();
    }
};

int save(const QString &folder, int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        Opened test(folder);
        const QString next = QString::number(test.header.fieldText(TestTables::TopicField).toInt()
                                             + 1);
        test.header.Edit();
        test.header.setFieldText(TestTables::TopicField, next);
        test.header.Post();
        for (int r = 1; r <= test.questions.RecordCount(); ++r) {
            test.questions.setRecNo(r);
            test.questions.Edit();
            test.questions.setFieldText(TestTables::TextField, next);
            test.questions.Post();
        }
        TestFolder::writeBack(test.header, test.questions);
    }
    return 0;
}

int read(const QString &folder)
{
    Opened test(folder);
    const QString topic = test.header.fieldText(TestTables::TopicField);
    for (int r = 1; r <= test.questions.RecordCount(); ++r) {
        const QString text = test.questions.fieldTextAt(r, TestTables::TextField);
        if (text != topic) {
            std::printf("mixed: topic %s, question %d %s\n", qPrintable(topic), r, qPrintable(text));
            return 1;
        }
    }
    std::printf("topic %s\n", qPrintable(topic));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *command = argc > 1 ? argv[1] : "";
    try {
        if (argc == 3 && std::strcmp(command, "location") == 0) {
            const FileSystem::Location where = FileSystem::location(
                FileSystem::encodedPath(QFile::decodeName(argv[2])).constData());
            std::puts(where == FileSystem::Location::Fuse      ? "Fuse"
                      : where == FileSystem::Location::Network ? "Network"
                                                               : "Local");
            return 0;
        }
        if (argc == 4 && std::strcmp(command, "save") == 0) {
            return save(QFile::decodeName(argv[2]), std::atoi(argv[3]));
        }
        if (argc == 3 && std::strcmp(command, "read") == 0) {
            return read(QFile::decodeName(argv[2]));
        }
    } catch (const Exception &e) {
        std::fprintf(stderr, "sharetool: %s\n", qPrintable(e.message()));
        return 2;
    }
    std::fputs("usage: sharetool location PATH | save FOLDER N | read FOLDER\n", stderr);
    return 2;
}
