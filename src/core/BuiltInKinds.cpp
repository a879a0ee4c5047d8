/*
 * Registers the built-in action kinds; here only the time action.
 */
#include "core/BuiltInKinds.h"

#include "actions/ActionTime.h"

void RegisterBuiltInKinds()
{
    RegisterActionTime();
}
