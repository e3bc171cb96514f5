#pragma once
// Sets ICU's default locale for one scope, for checking which texts follow it.
#include <unicode/locid.h>

namespace orvel::test {

class LocaleGuard {
public:
    explicit LocaleGuard(const char* name) : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~LocaleGuard() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

private:
    icu::Locale saved_;
};

} // namespace orvel::test
