#include "testsupport.h"

#include "platform/application.h"

#include <QFile>
#include <QTest>

#include <sys/fsuid.h>

MessageRecorder::MessageRecorder()
{
    Q_ASSERT(Application);
    Application->setShowMessage(
        [this](const QString &, const QString &text) { messages.append(text); });
}

MessageRecorder::~MessageRecorder()
{
    if (Application) {
        Application->setShowMessage([](const QString &, const QString &text) {
            qWarning("unexpected error message: %s", qPrintable(text));
        });
    }
}

WorkDir::WorkDir() : m_previous(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
}

WorkDir::~WorkDir()
{
    QDir::setCurrent(m_previous);
}

void WorkDir::write(const QString &name, const QByteArray &bytes) const
{
    QFile file(this->file(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("can't write %s", qPrintable(file.fileName()));
    }
}

QByteArray WorkDir::read(const QString &name) const
{
    QFile file(this->file(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

Unprivileged::Unprivileged() : m_previous(unsigned(setfsuid(65534)))
{
}

Unprivileged::~Unprivileged()
{
    setfsuid(m_previous);
}
