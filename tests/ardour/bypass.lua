-- The track of session.lua bounced through the plug-in twice, as Ardour plays it: the plug-in at
-- mix 0, then bypassed with Ardour's own switch, which sets the plug-in's bypass parameter.
-- Prints the paths of the recording and of both bounces. env: DAWDIR, NAME, PLUG (VST3 class ID).
-- Run with ardour7-lua.
local dir = os.getenv("DAWDIR") .. "/sessions/" .. os.getenv("NAME")

AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name("Silence")
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(1024)
assert(AudioEngine:start() == 0, "audio engine did not start")
assert(load_session(dir, os.getenv("NAME")), "session not loaded")
local track = Session:route_by_name("Verb"):to_track()
assert(not track:isnil(), "no track Verb")

local proc = ARDOUR.LuaAPI.new_plugin(Session, os.getenv("PLUG"), ARDOUR.PluginType.VST3, "")
assert(not proc:isnil(), "plug-in not found")
assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "plug-in not inserted")
local plugin = proc:to_insert():plugin(0)
for i = 0, plugin:parameter_count() - 1 do
  if plugin:parameter_is_control(i) and plugin:parameter_is_input(i) then
    local _, rv = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
    if rv[2].label == "Mix" then ARDOUR.LuaAPI.set_processor_param(proc, i, 0.0) end
  end
end
sleep(0.5)

local region = nil
for r in track:playlist():region_list():iter() do region = r end
assert(region, "nothing recorded")
local from = region:position():samples()
local to = (region:position() + region:length()):samples()
print("recorded " .. region:source(0):to_filesource():path())
print("latency " .. proc:signal_latency())

local bounce = function (name)
  local bounced = track:bounce_range(from, to, ARDOUR.InterThreadInfo(), track:main_outs(), false, name)
  print(name .. " " .. bounced:source(0):to_filesource():path())
end
bounce("playing")
proc:to_insert():enable(false)
sleep(0.5)
bounce("bypassed")

close_session()
AudioEngine:stop()
