/*
 * Keeps one replaceable function for each start-up step, indexed by the enum's value; a later
 * registration overwrites the earlier one.
 */
#include "shell/startup/startup_steps.h"

#include <array>

namespace zarn {
namespace {

// Built on first use, so static registrations in other files can fill it in whatever order they
// run. The size must match the number of enumerators, because the index is not checked.
std::array<ZarnStartupSteps::Step, 7> &table()
{
    static std::array<ZarnStartupSteps::Step, 7> steps;
    return steps;
}

} // namespace

bool ZarnStartupSteps::registerStep(ZarnStartupStep which, Step step)
{
    table()[static_cast<std::size_t>(which)] = std::move(step);
    return true;
}

ZarnStartupSteps::Step ZarnStartupSteps::step(ZarnStartupStep which) { return table()[static_cast<std::size_t>(which)]; }

void ZarnStartupSteps::setStep(ZarnStartupStep which, Step step) { registerStep(which, std::move(step)); }

} // namespace zarn
