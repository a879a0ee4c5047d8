#pragma once

// Registers every action and trigger kind the client carries with the engine's factories.
// Called once at start; calling it again changes nothing.
void RegisterBuiltInKinds();
