#pragma once

namespace halvern {

// The setter rule of the observable state objects: store `value` and emit `changed` only when it
// differs from what `field` holds, so watchers wake for real changes alone.
template<typename Object, typename T>
void assignNotifying(Object *object, T &field, const T &value, void (Object::*changed)())
{
    if (field == value)
        return;
    field = value;
    emit(object->*changed)();
}

} // namespace halvern
