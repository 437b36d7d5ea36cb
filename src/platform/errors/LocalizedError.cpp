/*
 * Turns a caught exception into text by rethrowing it.
 */
#include "platform/errors/LocalizedError.h"

namespace halvern {

QString describeError(std::exception_ptr error, const QString &unknownText)
{
    // LocalizedError comes first because it is also a std::exception; `error` must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const LocalizedError &e) {
        return e.localizedDescription();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return unknownText;
    }
}

} // namespace halvern
