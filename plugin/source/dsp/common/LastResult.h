#pragma once

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace twdsp
{
/** The arguments some per-block work was last done for, so that work on settings that mostly
    stand still is done again only when one of them changes. Arguments match when their bits
    match, so a pure function's result for them stands; a changed sign of zero counts as a change. */
template <typename... Args>
class LastArguments
{
    static_assert ((std::is_trivially_copyable_v<Args> && ...));

public:
    /** True (and the arguments kept) when they differ from the last ones or nothing was kept yet. */
    bool changed (Args... args) noexcept
    {
        const std::tuple<Args...> key { args... };
        if (valid && sameBits (key, std::index_sequence_for<Args...> {}))
            return false;
        last = key;
        valid = true;
        return true;
    }

    /** The next call of changed answers true. */
    void forget() noexcept { valid = false; }

private:
    template <size_t... index>
    bool sameBits (const std::tuple<Args...>& key, std::index_sequence<index...>) const noexcept
    {
        return ((std::memcmp (&std::get<index> (key), &std::get<index> (last), sizeof (std::get<index> (key))) == 0) && ...);
    }

    std::tuple<Args...> last {};
    bool valid = false;
};

/** The result of a pure function for the arguments it was last asked with. */
template <typename Result, typename... Args>
class LastResult
{
public:
    template <typename Function>
    const Result& get (Function&& compute, Args... args)
    {
        if (arguments.changed (args...))
            last = compute (args...);
        return last;
    }

    void forget() noexcept { arguments.forget(); }

private:
    LastArguments<Args...> arguments;
    Result last {};
};
} // namespace twdsp
