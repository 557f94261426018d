// Runs module code so that a crash inside it, or a call into a host table
// slot that a module must never use, comes back as a description of what
// went wrong instead of ending the bench.
#pragma once

#include <string>
#include <type_traits>

#include "records.h"

// Runs fn(context); false, with `fault` saying what happened, when the code
// crashed or called a trap slot. Guards nest.
bool runGuarded(void (*fn)(void*), void* context, std::string* fault);

template <class Body>
bool guarded(Body&& body, std::string* fault) {
    using Plain = std::remove_reference_t<Body>;
    return runGuarded([](void* c) { (*static_cast<Plain*>(c))(); }, &body, fault);
}

// The fake host's table with every slot but sendEvent and refreshVar turned
// into a trap that fails the guarded call around it.
HostTable escapingHostTable();
