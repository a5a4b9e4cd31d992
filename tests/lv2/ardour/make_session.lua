-- Makes a session at 90 BPM with one track: noise into Undula ("Host Sync", a quarter-note cycle, the
-- "Tremolo" shape copied into the custom curve and "Custom" chosen), exports four seconds as
-- first.wav and saves the session. UNDULA_SESSION names the session folder, UNDULA_EXPORT the
-- export folder.
local dir, out, rate = os.getenv("UNDULA_SESSION"), os.getenv("UNDULA_EXPORT"), 48000
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session(dir, "undula", rate)
assert(s, "create_session failed")

local tm = Temporal.TempoMap.fetch_writable()
tm:set_tempo(Temporal.Tempo(90, 90, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(tm)

local tracks = Session:new_audio_track(2, 2, nil, 1, "Shaped", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local noise = ARDOUR.LuaAPI.new_luaproc(Session, "ACE Noise")
assert(not noise:isnil(), "ACE Noise not found")
track:add_processor_by_index(noise, 0, nil, true)
ARDOUR.LuaAPI.set_processor_param(noise, 0, -12)
local undula = ARDOUR.LuaAPI.new_plugin(Session, "https://quarnel.example/plugins/undula",
                                        ARDOUR.PluginType.LV2, "")
assert(not undula:isnil(), "Undula LV2 not found")
track:add_processor_by_index(undula, 1, nil, true)
-- control inputs in port order: depth, smooth, mix, output, span, trigger, rate, phase, curve, ...
ARDOUR.LuaAPI.set_processor_param(undula, 4, 2) -- span 1/4
ARDOUR.LuaAPI.set_processor_param(undula, 1, 0) -- smooth 0 ms
ARDOUR.LuaAPI.set_processor_param(undula, 5, 0) -- Host Sync
ARDOUR.LuaAPI.set_processor_param(undula, 8, 4) -- Tremolo, copied into the custom curve
ARDOUR.LuaAPI.usleep(400000)                    -- a few cycles of the running engine take it
ARDOUR.LuaAPI.set_processor_param(undula, 8, 0) -- Custom: the copy stays
ARDOUR.LuaAPI.usleep(400000)

local e = Session:simple_export()
assert(e:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "WAV export preset not found")
e:set_folder(out)
e:set_name("first")
e:set_range(0, 4 * rate)
assert(e:check_outputs(), "no outputs to export")
assert(e:run_export(), "export failed")
Session:save_state("", false, false, false, false, false)
e = nil; undula = nil; noise = nil; track = nil; tracks = nil
collectgarbage()
close_session()
print("UNDULA-SESSION-MADE")
