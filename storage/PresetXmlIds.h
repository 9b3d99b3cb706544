#pragma once

// Tags and attributes of the vocal preset file, its payload elements and the preset index.
namespace rvl::presetxml
{
// Preset file root.
inline constexpr const char* root = "RavelinthorpeVocalPreset";
inline constexpr const char* schema = "schema";
inline constexpr const char* mapping = "mapping";
inline constexpr const char* id = "id";
inline constexpr const char* name = "name";
inline constexpr const char* origin = "origin";
inline constexpr const char* revision = "revision";
inline constexpr const char* description = "description";
inline constexpr const char* mode = "mode";
inline constexpr const char* modeBuiltIn = "builtin";
inline constexpr const char* modeVst3 = "vst3";
inline constexpr const char* originFactory = "factory";
inline constexpr const char* originUser = "user";
inline constexpr const char* tags = "Tags";
inline constexpr const char* tag = "Tag";
inline constexpr const char* tagValue = "value";

// Built-in payload.
inline constexpr const char* builtIn = "BuiltIn";
inline constexpr const char* settings = "settings";
inline constexpr const char* details = "details";
inline constexpr const char* eq0 = "eq0";
inline constexpr const char* eq1 = "eq1";
inline constexpr const char* eq2 = "eq2";
inline constexpr const char* eq3 = "eq3";
inline constexpr const char* compressor = "compressor";

// Voice-effect attributes.
inline constexpr const char* voiceFxVersion = "voiceFxVersion";
inline constexpr const char* voiceColor = "voiceColor";
inline constexpr const char* voiceNoise = "voiceNoise";
inline constexpr const char* voiceEq = "voiceEq";
inline constexpr const char* voiceComp = "voiceComp";
inline constexpr const char* voiceDeEss = "voiceDeEss";
inline constexpr const char* voiceDenoise = "voiceDenoise";
inline constexpr const char* voiceWarmth = "voiceWarmth";
inline constexpr const char* voiceAir = "voiceAir";
inline constexpr const char* voiceReverb = "voiceReverb";
inline constexpr const char* voiceDelay = "voiceDelay";

// Hosted payload.
inline constexpr const char* vst3 = "Vst3";
inline constexpr const char* bypassed = "bypassed";
inline constexpr const char* headphoneNoise = "headphoneNoise";
inline constexpr const char* plugin = "Plugin";
inline constexpr const char* rowId = "rowId";
inline constexpr const char* classUid = "classUid";
inline constexpr const char* streamOnly = "streamOnly";
inline constexpr const char* pluginDescription = "PLUGIN";
inline constexpr const char* state = "State";
inline constexpr const char* encoding = "encoding";
inline constexpr const char* encodingBase64 = "base64";
inline constexpr const char* bytes = "bytes";
inline constexpr const char* sha256 = "sha256";

// Preset index.
inline constexpr const char* indexRoot = "RavelinthorpeVocalPresetIndex";
inline constexpr const char* indexPreset = "Preset";
} // namespace rvl::presetxml
