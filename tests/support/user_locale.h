#pragma once
// A user's locale (such as "de_DE.UTF-8") for the length of a test: built with localedef into a
// temporary folder, so the machine need not have it generated, and put in force for the whole
// process. The locale in force before comes back at the end.

#include "support/temp_folder.h"

#include <stdlib.h>

#include <clocale>
#include <optional>
#include <string>

namespace pemola::testing {

class UserLocale {
public:
    // `name` is language_TERRITORY.CODESET; the codeset is given to localedef as it is spelled.
    explicit UserLocale(const std::string& name) : m_folder("locale")
    {
        const auto dot = name.find('.');
        const std::string source = name.substr(0, dot);
        const std::string codeset = dot == std::string::npos ? "ISO-8859-1" : name.substr(dot + 1);
        const std::string command = "localedef -i " + source + " -f " + codeset + " '" +
            (m_folder.path() / name).string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        if (const char* old = ::getenv("LOCPATH"))
            m_old_locpath = old;
        ::setenv("LOCPATH", m_folder.path().c_str(), 1);
        m_old_locale = std::setlocale(LC_ALL, nullptr);
        m_active = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    ~UserLocale()
    {
        if (m_old_locale.empty())
            return;
        std::setlocale(LC_ALL, m_old_locale.c_str());
        if (m_old_locpath)
            ::setenv("LOCPATH", m_old_locpath->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

    // False where localedef or its sources are missing: the test should then be skipped.
    bool active() const { return m_active; }

private:
    TempFolder m_folder;
    std::string m_old_locale;
    std::optional<std::string> m_old_locpath;
    bool m_active = false;
};

} // namespace pemola::testing
