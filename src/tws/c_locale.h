#pragma once
// The "C" locale, for the texts whose form must not follow the user's locale: numbers as TWS writes
// them (a decimal point) and the system's error texts that the broker reads (English). The C library
// always has it, so it is never null.

#include <locale.h>

namespace pemola::tws {

inline locale_t c_locale()
{
    static locale_t const locale = ::newlocale(LC_ALL_MASK, "C", locale_t {});
    return locale;
}

} // namespace pemola::tws
