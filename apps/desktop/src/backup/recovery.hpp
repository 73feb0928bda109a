#pragma once
// What runs once when the program starts: the temporaries that killed runs left in the
// configuration folder and in every known client's folders are cleared, and folders that
// a killed install or restore set aside are put back.
#include "store/store.hpp"

namespace corvanthe {

void recover_at_start(const Store& store);

}  // namespace corvanthe
