#pragma once

// EPacketId: the byte that heads every record of a game packet. The two
// directions share the number space: a number means one thing in the
// requests a client sends and another in the records a server sends.
// Only the handler of an id knows how long its payload is.

#include <cstdint>

enum EPacketId : uint8_t {
    // Client to server.
    RequestLogin = 0,
    RequestLeaveGame = 1,
    RequestRecordingStarted = 2,
    RequestUseZoneExit = 3,
    RequestLeaveZone = 4,
    RequestReturnToZone = 5,
    RequestGoToZone = 6,
    RequestBriefingComplete = 7,
    RequestHeroUpload = 8,
    RequestZoneLoaded = 9,
    RequestPause = 16,
    RequestMove = 48,
    RequestAttack = 49,
    RequestCastAtPoint = 50,
    RequestCastAtObject = 51,
    RequestWeaponChoice = 52,
    RequestBehaviour = 53,
    RequestObjectAction = 54,
    RequestRefused = 55,
    RequestIgnored = 56,
    RequestFollow = 57,
    RequestMoveSecond = 58,
    RequestUnitSetting = 59,
    RequestViewCentre = 64,
    RequestPartyUpload = 80,

    // Server to client.
    RecordLoginAccepted = 0,
    RecordLinkClosed = 1,
    RecordZoneData = 2,
    RecordItemsAndSpells = 3,
    RecordViewPoint = 4,
    RecordItemsAndSpellsUpdate = 5,
    RecordItemsReceived = 6,
    RecordPlayerMode = 7,
    RecordChangeZone = 8,
    RecordHeroDied = 9,
    RecordReceivedItemRemoved = 10,
    RecordUnitEvent = 11,
    RecordItemStates = 12,
    RecordZoneMusic = 13,
    RecordEffect = 14,
    RecordCameraPlacement = 15,
    RecordLoginRefused = 17,
    RecordPlayerValue = 18,
    RecordInterfaceCommand = 19,
    RecordItemValue = 20,
    RecordExperienceAll = 21,
    RecordWeaponRemoved = 22,
    RecordReceivedItemsCleared = 23,
    RecordExperienceOne = 24,
    RecordSettlementSelection = 25,
    RecordObjectEnters = 64,
    RecordObjectUpdate = 65,
    RecordObjectLeaves = 66,
    RecordUnitRefresh = 67,
    RecordEffectEnters = 80,
    RecordEffectUpdate = 81,
    RecordEffectLeaves = 82,
    RecordPlayerStatus = 96,
    RecordWeather = 112,
    RecordClock = 113,
    RecordSunLight = 114,
    RecordValueRamps = 115,
    RecordParty = 128,
    RecordNamedValue = 129,
    RecordNamedValueErased = 130,
    RecordPartyQuiet = 131,
};

// The protocol version a client puts in its login record.
inline constexpr int32_t kProtocolVersion = 100;
// The login record's size after its id byte: version, user name, password, party key.
inline constexpr int32_t kLoginRecordSize = 136;
inline constexpr int32_t kLoginNameSize = 64;
