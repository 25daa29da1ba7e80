/*
 * Builds and shows the standard failure report, and turns a caught exception into its description;
 * Trap::Report joins the two for the step a procedure is at. PathExists asks the host for a path's
 * modification time and treats any failure as absence.
 */
#include "shell/ErrorReporting.h"

#include "BuildConfig.h"
#include "platform/NarrowFs.h"
#include "platform/PlatformError.h"

#include <new>

QString ErrorBoxText(const QString& description, const QString& location, int stepNumber)
{
    // The location texts end in a space, so "at line" follows them directly; \r\r sets the support
    // request apart from the step line.
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ")
        + QString::number(stepNumber) + QStringLiteral("\r\r")
        + QStringLiteral("Please email screenshot of this message to ")
        + QString::fromUtf8(BuildConfig::SupportEmail);
}

void ErrorBox(Dialogs& dialogs, const QString& description, const QString& location, int stepNumber)
{
    dialogs.MsgBox(ErrorBoxText(description, location, stepNumber), MsgStyle::OkOnly | MsgStyle::Exclamation,
        ErrorBoxTitle);
}

// Rethrows to sort the failure by type: a PlatformError keeps its own text, bad_alloc gets a fixed
// text, other standard exceptions give what() in the local encoding, and anything else gives an
// empty description.
QString CurrentFailureDescription(std::exception_ptr failure)
{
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

void Trap::Report(std::exception_ptr failure)
{
    ErrorBox(dialogs_, CurrentFailureDescription(failure), location_, step_);
}

bool PathExists(const QString& path) noexcept
{
    try {
        // The returned time is not used; any exception of any kind counts as absent.
        NarrowFs::Host().FileDateTime(path);
        return true;
    } catch (...) {
        return false;
    }
}
