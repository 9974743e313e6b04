// Settings changed for a scope and given back when it ends, however it ends
// (a return, a refusal, an exception): an analysis that runs under other
// options than the pass's leaves the pass's options as it found them.
#ifndef PELLISTRAD_CORE_SETTINGS_SCOPE_H
#define PELLISTRAD_CORE_SETTINGS_SCOPE_H

#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/settings.h"

// True when a V converts to a T without narrowing (as in T{v}).
template <class T, class V, class = void>
struct converts_whole : std::false_type {};
template <class T, class V>
struct converts_whole<T, V, std::void_t<decltype(T{std::declval<V>()})>> : std::true_type {};

class SettingsScope {
public:
    explicit SettingsScope(settings& s) : s_(s) {}
    // Undone in reverse order, so a field set twice gets its first value back.
    ~SettingsScope() {
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
    }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

    // The value must convert to the field's type without narrowing (2.7 for
    // an int field does not compile).
    template <class T, class V, std::enable_if_t<converts_whole<T, V>::value, int> = 0>
    void set(T settings::*field, V&& value) {
        T& f = s_.*field;
        undo_.push_back([&f, old = f] { f = old; });
        f = std::forward<V>(value);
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
