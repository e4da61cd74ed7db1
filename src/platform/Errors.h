#pragma once
// Error kinds. Every error the server raises on purpose derives from
// Exception and names its kind, which the framework's error answer and the
// logs show next to the message.
#include <stdexcept>
#include <string>
#include <string_view>

namespace quarzel {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual std::string_view Kind() const noexcept { return "Exception"; }
};

// Declares an error kind derived from Base whose Kind() is its own name.
#define QUARZEL_ERROR_KIND(Name, Base)                                          \
    class Name : public Base {                                                  \
    public:                                                                     \
        using Base::Base;                                                       \
        std::string_view Kind() const noexcept override { return #Name; }       \
    }

// The kind of any error: its own kind for ours, "Exception" for the others.
inline std::string_view KindOf(const std::exception& e) noexcept {
    if (auto* q = dynamic_cast<const Exception*>(&e)) return q->Kind();
    return "Exception";
}

}  // namespace quarzel
