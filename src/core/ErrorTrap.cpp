/*
 * Builds and shows the standard failure box, and turns a captured exception into its description
 * text. A Trap built from dialogs holds a reporter that sends each description to ErrorBox under
 * its fixed location. Report pairs the failure's description with the step most recently set by
 * Do, If or Tell.
 */
#include "core/ErrorTrap.h"

#include "BuildConfig.h"
#include "core/fs/PlatformError.h"

#include <new>

namespace quillfern {

QString ErrorBoxText(const QString& description, const QString& location, int stepNumber)
{
    // The location is joined directly to "at line ", so any space between them must come from the
    // caller's text; "\r\r" leaves a blank line before the request for a screenshot.
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ")
        + QString::number(stepNumber) + QStringLiteral("\r\r")
        + QStringLiteral("Please email screenshot of this message to ")
        + QString::fromUtf8(BuildConfig::SupportEmail);
}

void ErrorBox(Dialogs& dialogs, const QString& description, const QString& location, int stepNumber)
{
    dialogs.MsgBox(ErrorBoxText(description, location, stepNumber), BoxStyle{BoxButtons::OkOnly, BoxIcon::Exclamation},
        ErrorBoxTitle);
}

QString CurrentFailureDescription(std::exception_ptr failure)
{
    // PlatformError is tried before the standard exception types, so its own description wins; a
    // thrown value of any other type gives an empty description.
    try {
        std::rethrow_exception(failure);
    } catch (const PlatformError& e) {
        return e.description();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return {};
    }
}

Trap::Trap(Dialogs& dialogs, QString location)
    : report_([&dialogs, location = std::move(location)](const QString& description, int step) {
          ErrorBox(dialogs, description, location, step);
      })
{
}

void Trap::Report(std::exception_ptr failure)
{
    report_(CurrentFailureDescription(failure), step_);
}

} // namespace quillfern
