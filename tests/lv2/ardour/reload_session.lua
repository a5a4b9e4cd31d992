-- Loads the session make_session.lua saved, exports the same four seconds as second.wav and saves it
-- again, so the reloaded plug-in's state can be compared with the one first saved.
local dir, out, rate = os.getenv("UNDULA_SESSION"), os.getenv("UNDULA_EXPORT"), 48000
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session(dir, "undula")
assert(s, "load_session failed")
local e = Session:simple_export()
assert(e:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "WAV export preset not found")
e:set_folder(out)
e:set_name("second")
e:set_range(0, 4 * rate)
assert(e:check_outputs(), "no outputs to export")
assert(e:run_export(), "export failed")
Session:save_state("", false, false, false, false, false)
e = nil
collectgarbage()
close_session()
print("UNDULA-SESSION-RELOADED")
