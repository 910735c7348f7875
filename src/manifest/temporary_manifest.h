// The manifest copy that a run keeps in the current directory (the card) while it runs.
#pragma once

constexpr const char16_t* kTemporaryManifestName = u"edog4406.tmp";
