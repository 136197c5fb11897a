#pragma once

// The Windows and macOS programs differ in a few texts, site numbers, hex
// case and orders. The core holds both behaviours; every caller says which
// one it wants with this value instead of relying on the build.
enum class Platform { Windows, Mac };
