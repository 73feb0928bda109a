#pragma once
// The typed look-up of the program's shared services and of each module's own state. The
// program fills it once at start-up, before the first call; a module asks for the types it
// declares itself (`states.get<GuideRuntime>()`), so nothing here knows the modules.
#include <stdexcept>
#include <unordered_map>

namespace corvanthe {

class ModuleStates {
 public:
  ModuleStates() = default;
  ModuleStates(const ModuleStates&) = delete;
  ModuleStates& operator=(const ModuleStates&) = delete;

  // Makes `value` the one `T` of the program; it must outlive every call.
  template <class T>
  void provide(T& value) {
    slots_[key<T>()] = &value;
  }

  // The `T` provided at start-up; asking for one never provided is a fault of the program.
  template <class T>
  T& get() const {
    auto found = slots_.find(key<T>());
    if (found == slots_.end()) throw std::logic_error("A state the program never provided was asked for");
    return *static_cast<T*>(found->second);
  }

 private:
  // One address per type, the same in every unit; the type need not be complete here.
  template <class T>
  struct Tag {
    static constexpr char id = 0;
  };
  template <class T>
  static const void* key() {
    return &Tag<T>::id;
  }

  std::unordered_map<const void*, void*> slots_;
};

}  // namespace corvanthe
