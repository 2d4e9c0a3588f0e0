#pragma once

namespace kestrale {

// The root of the engine's object classes: what a progress event's sender and
// a component's owner are known as.
class TObject {
public:
    virtual ~TObject() = default;
};

} // namespace kestrale
