#pragma once
// One instance per Windows session: a named mutex that the first instance
// creates and keeps until it ends. Off Windows there is no such check.

namespace orvantis {

// True when another instance holds the mutex "Quenmark_Orvantis_V1_03".
// Call once per process; always false off Windows.
bool already_running();

}  // namespace orvantis
