#pragma once

// Persisted properties of a control: the container keeps them in a property bag, the control
// reads them when it is placed again and writes them when the container asks. A control with
// persisted properties offers initProperties, readProperties and writeProperties on its typed
// interface.

#include <map>
#include <string>

#include "platform/com/object.h"

namespace pl::com {

// A container's store of named values. A value equal to the default that the control gives may
// be left out; reading a missing name gives that default.
class PropertyBag {
public:
    Variant read(const std::string& name, const Variant& defaultValue) const {
        auto it = values_.find(name);
        return it == values_.end() ? defaultValue : it->second;
    }
    void write(const std::string& name, const Variant& value, const Variant& defaultValue) {
        if (value.toString() == defaultValue.toString() && value.type() == defaultValue.type())
            values_.erase(name);
        else
            values_[name] = value;
    }
    // For containers that keep values of their own, and for tests.
    void set(const std::string& name, const Variant& value) { values_[name] = value; }
    bool contains(const std::string& name) const { return values_.count(name) != 0; }
    const std::map<std::string, Variant>& values() const { return values_; }

private:
    std::map<std::string, Variant> values_;
};

}  // namespace pl::com
