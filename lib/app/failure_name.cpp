/*
 * Turns the type of the exception currently being handled into a short class name for messages: it
 * demangles the name, then drops every namespace qualifier that lies before any template
 * arguments.
 */
#include "app/failure_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace inkshade {

QString currentFailureName() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return QStringLiteral("unknown");
    int status = 0;
    // When demangling fails (nonzero status), the raw type name is used instead.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                          &std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : type->name());
    const qsizetype template_ = name.indexOf(u'<');
    // Searching backwards from the first "<" keeps the qualifiers inside template arguments, so
    // "inkshade::Holder<inkshade::X>" becomes "Holder<inkshade::X>".
    const qsizetype scope = name.lastIndexOf(QLatin1String("::"), template_ < 0 ? -1 : template_);
    if (scope >= 0) name = name.mid(scope + 2);
    return name;
}

}  // namespace inkshade
