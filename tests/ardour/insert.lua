-- One fresh insert as a user makes it: open the session, insert the plug-in on the track, set
-- two parameters, play for a while (switching the plug-in off and on while the transport rolls,
-- which prepares and releases it from this thread while the process thread runs), save, close.
-- Every earlier insert is still in the session, so it is also restored from its saved state.
-- env: DAWDIR, NAME, PLUG (VST3 class ID), PARAMS ("Label=value;Label=value"). Run with ardour7-lua.
local dir = os.getenv("DAWDIR") .. "/sessions/" .. os.getenv("NAME")

AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name("Silence")
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(1024)
assert(AudioEngine:start() == 0, "audio engine did not start")
assert(load_session(dir, os.getenv("NAME")), "session not loaded")

local track = Session:route_by_name("Verb")
assert(not track:isnil(), "no track Verb")

local proc = ARDOUR.LuaAPI.new_plugin(Session, os.getenv("PLUG"), ARDOUR.PluginType.VST3, "")
assert(not proc:isnil(), "plug-in not found")
assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "plug-in not inserted")

local plugin = proc:to_insert():plugin(0)
local ports = {}
for i = 0, plugin:parameter_count() - 1 do
  if plugin:parameter_is_control(i) and plugin:parameter_is_input(i) then
    local _, rv = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
    ports[rv[2].label] = i
  end
end
for label, value in (os.getenv("PARAMS") or ""):gmatch("([^=;]+)=([^;]+)") do
  assert(ports[label], "no parameter " .. label)
  ARDOUR.LuaAPI.set_processor_param(proc, ports[label], tonumber(value))
end

Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(1)
for _ = 1, 3 do
  proc:deactivate()
  sleep(0.1)
  proc:activate()
  sleep(0.2)
end
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(0.5)

Session:save_state("", false, false, false, false, false)
proc = nil; plugin = nil; track = nil
collectgarbage()
close_session()
AudioEngine:stop()
print("insert done")
