#include "app/flows.h"

namespace mendlet {

void PreparingFlow(RunContext&) {}
void ApplyingFlow(RunContext&) {}

}  // namespace mendlet
