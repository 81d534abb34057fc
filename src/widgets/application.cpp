/*
 * Gives errors one way out: run catches what a handler throws, HandleException turns it into text,
 * and ShowException finishes that text and hands it to m_show. The global Application points to
 * the object constructed last.
 */
#include "application.h"

#include "accessibility.h"
#include "messagebox.h"

#include "tables/exception.h"

TApplication *Application = nullptr;

TApplication::TApplication(QObject *parent)
    : QObject(parent)
{
    Application = this;
    Accessibility::install();
    m_show = [](const QString &caption, const QString &text) {
        // Texts from files (names, field names) are shown as they are, never as markup.
        MessageBox::ask(nullptr,
                        QMessageBox::Critical,
                        caption,
                        text,
                        QMessageBox::Ok,
                        QMessageBox::Ok,
                        QMessageBox::Ok);
    };
}

TApplication::~TApplication()
{
    // A later object may have taken the pointer over, and then it stays.
    if (Application == this) {
        Application = nullptr;
    }
}

QString TApplication::withFullStop(const QString &text)
{
    // Character codes are compared: a closing bracket (41) stays as it is, a question mark (63)
    // gets a full stop.
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) {
        return text + QLatin1Char('.');
    }
    return text;
}

void TApplication::ShowException(const QString &text)
{
    m_show(Title, withFullStop(text));
}

void TApplication::HandleException(const std::exception_ptr &error)
{
    // Rethrowing recovers the type. bad_alloc must come before its base std::exception to keep its
    // own text.
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        ShowException(e.message());
    } catch (const std::bad_alloc &) {
        ShowException(QStringLiteral("Недостаточно памяти"));
    } catch (const std::exception &e) {
        ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowException(QStringLiteral("Неизвестная ошибка"));
    }
}
