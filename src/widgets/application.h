#pragma once
// The application object: its title and the general error handler that every event handler runs
// under, so no exception ever crosses the Qt event loop.

#include <QObject>
#include <QString>
#include <exception>
#include <functional>

class TApplication : public QObject
{
    Q_OBJECT

public:
    using ShowMessage = std::function<void(const QString &caption, const QString &text)>;

    explicit TApplication(QObject *parent = nullptr);
    ~TApplication() override;

    QString Title = QStringLiteral("Otsenka");

    // The one display of errors: a message box by default, replaced by tests to record messages.
    void setShowMessage(ShowMessage show) { m_show = std::move(show); }

    // Shows the error's text with the full stop rule; the caller goes back to the message loop.
    void HandleException(const std::exception_ptr &error);
    void ShowException(const QString &text);

    // Runs one handler under the general error handler.
    template<typename F>
    void run(F &&handler)
    {
        try {
            handler();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }

    // The text as shown: a full stop appended unless the last character's code is at most '.'.
    static QString withFullStop(const QString &text);

private:
    ShowMessage m_show;
};

extern TApplication *Application;
