// Settings changed for a scope and given back when it ends, however it ends
// (a return, a refusal, an exception): an analysis that runs under other
// options than the pass's leaves the pass's options as it found them.
#ifndef PELLISTRAD_CORE_SETTINGS_SCOPE_H
#define PELLISTRAD_CORE_SETTINGS_SCOPE_H

#include <functional>
#include <type_traits>
#include <vector>

#include "core/settings.h"

class SettingsScope {
public:
    explicit SettingsScope(settings& s) : s_(s) {}
    // Undone in reverse order, so a field set twice gets its first value back.
    ~SettingsScope() {
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
    }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

    // The value is of the field's own type: no silent narrowing.
    template <class T>
    void set(T settings::*field, const std::common_type_t<T>& value) {
        T& f = s_.*field;
        undo_.push_back([&f, old = f] { f = old; });
        f = value;
    }

    // For fields that the code under the scope changes itself: the values
    // they have now come back.
    template <class... T>
    void keep(T settings::*... fields) {
        (set(fields, s_.*fields), ...);
    }

private:
    settings& s_;
    std::vector<std::function<void()>> undo_;
};

#endif
