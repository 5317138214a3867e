#pragma once

// The navigation state of one screen (where it stands, what it shows, what is selected in it), kept
// by the store as a part of its own per screen, so a screen that remembers more adds its part
// instead of growing the store. Parts follow the store's rules for published properties: a getter,
// a setter and a notify signal emitted after every set (also when the value is the same).
//
// Threads: a part belongs to the thread of its store and stops the program when set from another.

#include <QObject>

#include <memory>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace ulv {

class ScreenNavigation : public QObject
{
    Q_OBJECT

protected:
    void requireOwnThread() const;

    // Sets a published field and announces it.
    template <class Part, class Value> void publish(Value& field, Value value, void (Part::*changed)())
    {
        requireOwnThread();
        field = std::move(value);
        (static_cast<Part*>(this)->*changed)();
    }
};

// The store's parts, one of each type, each made on first use and kept as long as the store.
class ScreenNavigations
{
public:
    template <class Part> Part& part()
    {
        static_assert(std::is_base_of_v<ScreenNavigation, Part>);
        std::unique_ptr<ScreenNavigation>& slot = m_parts[std::type_index(typeid(Part))];
        if (!slot) {
            slot = std::make_unique<Part>();
        }
        return static_cast<Part&>(*slot);
    }

private:
    std::unordered_map<std::type_index, std::unique_ptr<ScreenNavigation>> m_parts;
};

} // namespace ulv
