#pragma once

#include <functional>
#include <type_traits>
#include <utility>

// A callback a component cannot work without. Unlike a std::function it has
// no empty state and no default: a struct of them cannot be built with one
// left out, and nothing has to check before calling. Callbacks a component
// can do without stay std::function.
template <typename Signature>
class Required;

template <typename R, typename... Args>
class Required<R(Args...)>
{
public:
    // Any callable but a std::function, which may be empty; a lambda or a
    // function is never empty.
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Required>)
                && (!std::is_same_v<std::remove_cvref_t<F>, std::function<R(Args...)>>)
                && std::is_invocable_r_v<R, F &, Args...>
    Required(F callable) : m_callable(std::move(callable))
    {
    }

    R operator()(Args... args) const { return m_callable(std::forward<Args>(args)...); }

private:
    std::function<R(Args...)> m_callable;
};
