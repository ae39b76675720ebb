-- Makes the session the inserts go into: one stereo track "Verb" with a few seconds recorded.
-- env: DAWDIR (folder), NAME (session name), DEVICE (what the dummy backend records: "Silence"
-- unless set). Run with ardour7-lua.
local dir = os.getenv("DAWDIR") .. "/sessions/" .. os.getenv("NAME")

AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name(os.getenv("DEVICE") or "Silence")
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(1024)
assert(AudioEngine:start() == 0, "audio engine did not start")

assert(create_session(dir, os.getenv("NAME"), 48000), "session not created")
local track = Session:new_audio_track(2, 2, nil, 1, "Verb", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true, false):front()

track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(3)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(1)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)

Session:save_state("", false, false, false, false, false)
close_session()
AudioEngine:stop()
print("session ready")
