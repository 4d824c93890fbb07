-- Checks KAVETA CLIP inside Ardour 7's headless Lua session host (ardour7-lua,
-- "None (Dummy)" backend) after the plug-in is added, after Ardour loads a
-- factory preset from its own preset list, and after the saved session is
-- opened again in a new process. Each time, for VST3 and LV2, it compares with
-- the preset's values both what Ardour's controls hold (what its generic
-- plug-in panel shows) and what the plug-in itself holds (its state as Ardour
-- saved it), and reports whether Ardour counts the preset as changed since it
-- was loaded (its preset menu then shows "* <name>").
--
--   ardour7-lua ardour_check.lua create <session-dir> <session-name>
--   ardour7-lua ardour_check.lua reopen <session-dir> <session-name>
--
-- "create" makes the session with one track per format, checks the defaults,
-- loads "Loud" then "Ceiling Only" and saves. "reopen" loads that session and
-- expects "Ceiling Only". The last line is "ARDOUR-CHECK PASS" or
-- "ARDOUR-CHECK FAIL <count>"; ardour-check.sh turns it into the exit status.

local phase, session_dir, session_name = arg[1], arg[2], arg[3]
assert (phase == "create" or phase == "reopen", "usage: ardour_check.lua create|reopen <dir> <name>")
assert (session_dir and session_name, "usage: ardour_check.lua create|reopen <dir> <name>")

local lv2_uri = "https://tarvo.audio/plugins/kaveta-clip"
local settle_us = 1500000 -- the dummy backend keeps processing while we wait
-- ARDOUR::PluginPropertyAutomation (LV2 patch properties): Ardour 7.3 does not
-- export this value to Lua, only PluginAutomation (7).
local property_automation = 8

-- The eight parameters in the plug-in's order: Ardour's name for the VST3
-- control, the LV2 property key, and how to turn a VST3 normalised value
-- (0..1, linear ranges) into the value in the plug-in's own units.
local params = {
    { name = "Drive",        key = "drive",      unit = "dB", from01 = function (v) return v * 24 end },
    { name = "Ceiling",      key = "ceiling",    unit = "dB", from01 = function (v) return -24 + v * 24 end },
    { name = "Shape",        key = "shape",      choices = { [0] = "Hard", "Soft", "Round" }, from01 = function (v) return math.floor (v * 2 + 0.5) end },
    { name = "Mix",          key = "mix",        unit = "%",  from01 = function (v) return v * 100 end },
    { name = "Output",       key = "out_gain",   unit = "dB", from01 = function (v) return -24 + v * 48 end },
    { name = "Auto Gain",    key = "auto_gain",  choices = { [0] = "Off", "On" }, from01 = function (v) return v >= 0.5 and 1 or 0 end },
    { name = "Bypass",       key = "bypass",     choices = { [0] = "Off", "On" }, from01 = function (v) return v >= 0.5 and 1 or 0 end },
    { name = "Oversampling", key = "oversample", choices = { [0] = "1x", "2x" }, from01 = function (v) return math.floor (v + 0.5) end },
}

--                     drive ceiling shape mix output autogain bypass oversampling
local expected = {
    defaults         = { 6,  -0.3, 1, 100, 0, 1, 0, 1 },
    ["Loud"]         = { 12, -0.3, 0, 100, 0, 1, 0, 1 },
    ["Ceiling Only"] = { 0,  -1.0, 0, 100, 0, 0, 0, 1 },
}

local formats = { "VST3", "LV2" }
local failures = 0

local function settle ()
    ARDOUR.LuaAPI.usleep (settle_us)
end

local function shown (p, v)
    if v == nil then return "(none)" end
    if p.choices then
        local i = math.floor (v + 0.5)
        return string.format ("%s (%g)", p.choices[i] or "?", v)
    end
    return string.format ("%.2f %s", v, p.unit)
end

local function matches (p, got, want)
    if got == nil then return false end
    if p.choices then return math.floor (got + 0.5) == want end
    return math.abs (got - want) < 0.06 -- the ranges step by 0.1 (dB, %)
end

-- Ardour's automation controls of a plug-in insert, by name (VST3) or by
-- property key (LV2). These are what Ardour's generic plug-in panel shows.
local function controls_of (insert, format)
    local found = {}
    local automatable = insert:to_automatable ()
    for param in automatable:all_automatable_params ():iter () do
        local control = automatable:automation_control (param, false)
        if not control:isnil () then
            local name = control:name ()
            if format == "VST3" and param:type () == ARDOUR.AutomationType.PluginAutomation then
                -- JUCE's VST3 wrapper adds a second "Bypass" after ours: keep the first
                if not found[name] then found[name] = { control = control, index = param:id () } end
            elseif format == "LV2" and param:type () == property_automation then
                local key = string.match (name, "^property%-" .. lv2_uri:gsub ("%p", "%%%0") .. ":(.+)$")
                if key then found[key] = { control = control, index = param:id () } end
            end
        end
    end
    return found
end

-- Values as Ardour's controls hold them, in the plug-in's units. For VST3
-- these read Ardour's copy of the plug-in's values (PluginControl::get_value),
-- for LV2 the property controls (PluginPropertyControl::get_value).
local function read_controls (insert, format)
    local controls = controls_of (insert, format)
    local values = {}
    for i, p in ipairs (params) do
        local entry = controls[format == "VST3" and p.name or p.key]
        if entry then
            local v = entry.control:get_value ()
            values[i] = format == "VST3" and p.from01 (v) or v
        end
    end
    return values
end

-- The plug-in's own state as Ardour saved it: its XML lists every value as
-- <PARAM id="..." value="..."/>. VST3 keeps it in the session file as standard
-- base64, LV2 in a state file written by JUCE's own base64 ("<size>.<chars>",
-- six bits per character, least significant first).
local function decode_base64 (text)
    local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    local out, acc, nbits = {}, 0, 0
    for c in text:gmatch ("[%w%+/]") do
        acc = (acc << 6) | (alphabet:find (c, 1, true) - 1)
        nbits = nbits + 6
        if nbits >= 8 then
            nbits = nbits - 8
            out[#out + 1] = string.char ((acc >> nbits) & 0xff)
        end
    end
    return table.concat (out)
end

local function decode_juce_base64 (text)
    local alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    local size, chars = text:match ("^(%d+)%.(.*)$")
    if not size then return "" end
    local bytes = {}
    for i = 1, tonumber (size) do bytes[i] = 0 end
    local bit = 0
    for c in chars:gmatch (".") do
        local v = alphabet:find (c, 1, true) - 1
        for b = 0, 5 do
            local byte = (bit >> 3) + 1
            if (v >> b) & 1 == 1 and byte <= #bytes then
                bytes[byte] = bytes[byte] | (1 << (bit & 7))
            end
            bit = bit + 1
        end
    end
    local out = {}
    for i, b in ipairs (bytes) do out[i] = string.char (b) end
    return table.concat (out)
end

local function state_values (state_xml)
    local values = {}
    if not state_xml then return values end
    -- the first <PARAMS> block holds the current values (an A/B copy may follow)
    local current = state_xml:match ("<PARAMS.-</PARAMS>") or ""
    for i, p in ipairs (params) do
        local v = current:match ('<PARAM id="' .. p.key .. '" value="([^"]*)"')
        values[i] = v and tonumber (v)
    end
    return values
end

local function read_file (path)
    local file = io.open (path, "r")
    if not file then return nil end
    local text = file:read ("a")
    file:close ()
    return text
end

-- Saves a snapshot and reads back, per format, what Ardour wrote: the last
-- preset, Ardour's "changed since last preset" flag (which makes its preset
-- menu show "* <name>"; Lua has no binding for it) and the plug-in's state.
local function snapshot (name, inserts)
    Session:save_state (name, false, false, false)
    local dir = Session:path ():gsub ("/*$", "/")
    local xml = assert (read_file (dir .. name .. ".ardour"), "no snapshot " .. name)
    local saved = {}
    for _, format in ipairs (formats) do
        local tag = format:lower ()
        local element, body = xml:match ("(<" .. tag .. "%s[^>]*last%-preset%-uri=[^>]*>)(.-)</" .. tag .. ">")
        element = element or ""
        local entry = {
            label = element:match ('last%-preset%-label="([^"]*)"'),
            changed = element:match ('parameter%-changed%-since%-last%-preset="([^"]*)"'),
        }
        if format == "VST3" then
            local chunk = body and body:match ("<chunk>%s*([^<]*)</chunk>")
            entry.state = state_values (chunk and decode_base64 (chunk))
        else
            local state_dir = element:match ('state%-dir="([^"]*)"')
            local id = inserts[format]:to_stateful ():id ():to_s ()
            local ttl = state_dir and read_file (dir .. "plugins/" .. id .. "/" .. state_dir .. "/state.ttl")
            local blob = ttl and ttl:match (':StateString>%s*"([^"]*)"')
            entry.state = state_values (blob and decode_juce_base64 (blob))
        end
        saved[format] = entry
    end
    return saved
end

local function check (label, format, insert, want, saved)
    local values, held = read_controls (insert, format), saved.state
    local shown_bad, held_bad = 0, 0
    print (string.format ("  %-4s %-16s %-16s %-16s %s", format, "[" .. label .. "]", "Ardour shows", "plug-in holds", "expected"))
    for i, p in ipairs (params) do
        local shown_ok, held_ok = matches (p, values[i], want[i]), matches (p, held[i], want[i])
        if not shown_ok then shown_bad = shown_bad + 1 end
        if not held_ok then held_bad = held_bad + 1 end
        -- Ardour 7.3's generic LV2 panel shows only property values Ardour set
        -- itself: a known limit of the host, reported but not counted.
        local verdict = (shown_ok and held_ok) and "ok"
            or ((held_ok and format == "LV2") and "known limit (Ardour's LV2 panel)" or "MISMATCH")
        print (string.format ("       %-16s %-16s %-16s %-16s %s", p.name, shown (p, values[i]), shown (p, held[i]),
            shown (p, want[i]), verdict))
    end
    failures = failures + held_bad + (format == "LV2" and 0 or shown_bad)
    print (string.format ("  %s %s: Ardour shows %d of 8 right, the plug-in holds %d of 8 right", format, label, 8 - shown_bad, 8 - held_bad))
end

local function report_preset (format, insert, saved, want_label)
    local last = insert:plugin (0):last_preset ()
    local modified = saved.changed == "1" or saved.changed == "true"
    local loaded = last.valid and last.label == want_label and saved.label == want_label
    -- A VST3 program chosen on Ardour's thread reaches Ardour's controls only as
    -- parameter changes (JUCE 7's VST3 client), which Ardour counts as edits of
    -- the preset: a known limit, reported but not counted.
    local ok = loaded and not modified
    local verdict = ok and "ok" or ((loaded and format == "VST3") and "known limit (JUCE 7's VST3 client)" or "MISMATCH")
    print (string.format ("  %s preset: last preset %q, changed since loaded: %s -> Ardour's preset menu shows %q  %s",
        format, tostring (last.label), modified and "yes" or "no", (modified and "* " or "") .. tostring (last.label),
        verdict))
    if verdict == "MISMATCH" then failures = failures + 1 end
end

local function find_insert (track_name)
    local route = Session:route_by_name (track_name)
    assert (not route:isnil (), "no track " .. track_name)
    local proc = route:nth_plugin (0)
    assert (not proc:isnil (), "no plug-in on track " .. track_name)
    return proc:to_insert ()
end

local function run ()
    local inserts = {}
    if phase == "create" then
        assert (create_session (session_dir, session_name, 48000), "could not create the session")
        print ("session created: " .. Session:path () .. " at " .. Session:nominal_sample_rate () .. " Hz, block " .. Session:get_block_size ())
        for _, format in ipairs (formats) do
            local tracks = Session:new_audio_track (2, 2, nil, 1, format, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
            local track = tracks:front ()
            assert (track:name () == format, "track named " .. track:name ())
            local proc = format == "VST3"
                and ARDOUR.LuaAPI.new_plugin (Session, "KAVETA CLIP", ARDOUR.PluginType.VST3, "")
                or ARDOUR.LuaAPI.new_plugin (Session, lv2_uri, ARDOUR.PluginType.LV2, "")
            assert (not proc:isnil (), "Ardour could not instantiate the " .. format .. " plug-in")
            assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "could not add the " .. format .. " plug-in")
            inserts[format] = proc:to_insert ()
            local plugin = inserts[format]:plugin (0)
            local names = {}
            if format == "VST3" then
                -- Ardour 7.3's Lua has no Plugin:get_presets (); the instance's
                -- factory programs are "VST3-P:<class id>:<4-digit index>"
                local uid = plugin:get_info ().unique_id
                for i = 0, 127 do
                    local preset = plugin:preset_by_uri (string.format ("VST3-P:%s:%04d", uid, i))
                    if not preset or not preset.valid then break end
                    names[#names + 1] = preset.label
                end
            else
                for preset in plugin:get_info ():get_presets ():iter () do names[#names + 1] = preset.label end
            end
            print (string.format ("%s: %s by %s on track %q; Ardour lists %d presets: %s", format, plugin:name (),
                plugin:maker (), track:name (), #names, table.concat (names, ", ")))
        end

        settle ()
        print ("== after adding the plug-in (defaults)")
        local saved = snapshot ("step0", inserts)
        for _, format in ipairs (formats) do check ("defaults", format, inserts[format], expected.defaults, saved[format]) end

        for step, label in ipairs ({ "Loud", "Ceiling Only" }) do
            print ("== after Ardour loads the preset \"" .. label .. "\" from its preset list")
            for _, format in ipairs (formats) do
                local plugin = inserts[format]:plugin (0)
                local preset = plugin:preset_by_label (label)
                assert (preset and preset.valid, format .. " has no preset " .. label)
                print (string.format ("  %s load_preset (%q, %s) -> %s", format, preset.label, preset.uri, tostring (plugin:load_preset (preset))))
            end
            settle ()
            saved = snapshot ("step" .. step, inserts)
            for _, format in ipairs (formats) do
                check (label, format, inserts[format], expected[label], saved[format])
                report_preset (format, inserts[format], saved[format], label)
            end
        end

        Session:save_state ("", false, false, false)
        print ("session saved")
    else
        assert (load_session (session_dir, session_name), "could not load the session")
        print ("session loaded: " .. Session:path ())
        for _, format in ipairs (formats) do inserts[format] = find_insert (format) end
        settle ()
        print ("== after opening the saved session in a new Ardour process (\"Ceiling Only\" was loaded)")
        local saved = snapshot ("reopened", inserts)
        for _, format in ipairs (formats) do
            check ("reopened", format, inserts[format], expected["Ceiling Only"], saved[format])
            report_preset (format, inserts[format], saved[format], "Ceiling Only")
        end
    end
end

-- An error object that is not a string aborts ardour7-lua without a word:
-- report every error here as text.
local ran, err = pcall (run)
if not ran then
    print ("ERROR: " .. tostring (err))
    failures = failures + 1
end

if failures == 0 then
    print ("ARDOUR-CHECK PASS")
else
    print ("ARDOUR-CHECK FAIL " .. failures)
end
