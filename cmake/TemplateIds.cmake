# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a C++ header naming every dialog, control, menu and command id of the templates, so that each id
# is written once, in the templates. Run as: cmake -DIN=templates.json -DOUT=TemplateIds.h -P TemplateIds.cmake
file(READ "${IN}" json)
cmake_minimum_required(VERSION 3.22)

set(out "// Generated from resources/templates.json when the program is built: change the templates, not this file.\n")
string(APPEND out "#pragma once\n\nnamespace qm::ids {\n")

function(require_name what value)
    if(NOT value MATCHES "^[A-Z][A-Za-z0-9]*$")
        message(FATAL_ERROR "templates.json: ${what} needs a \"name\" in upper camel case (got \"${value}\")")
    endif()
endfunction()

macro(emit_group kind list_key item_key id_key)
    string(JSON count ERROR_VARIABLE err LENGTH "${json}" ${kind})
    if(err)
        set(count 0)
    endif()
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            string(JSON group_id GET "${json}" ${kind} ${i} id)
            string(JSON group_name ERROR_VARIABLE err GET "${json}" ${kind} ${i} name)
            require_name("${kind} ${group_id}" "${group_name}")
            string(APPEND out "\nnamespace ${group_name} {\ninline constexpr int kTemplate = ${group_id};\n")
            set(seen "")
            if("${list_key}" STREQUAL "popups")
                # Menus: the commands of every popup.
                string(JSON popups LENGTH "${json}" ${kind} ${i} popups)
                math(EXPR plast "${popups} - 1")
                foreach(p RANGE ${plast})
                    string(JSON items LENGTH "${json}" ${kind} ${i} popups ${p} items)
                    math(EXPR ilast "${items} - 1")
                    foreach(k RANGE ${ilast})
                        string(JSON item_id GET "${json}" ${kind} ${i} popups ${p} items ${k} id)
                        string(JSON item_name ERROR_VARIABLE err GET "${json}" ${kind} ${i} popups ${p} items ${k} name)
                        require_name("command ${item_id} of menu ${group_id}" "${item_name}")
                        if("${item_name}" IN_LIST seen)
                            message(FATAL_ERROR "templates.json: menu ${group_id} names two commands ${item_name}")
                        endif()
                        list(APPEND seen "${item_name}")
                        string(APPEND out "inline constexpr int k${item_name} = ${item_id};\n")
                    endforeach()
                endforeach()
            else()
                string(JSON controls LENGTH "${json}" ${kind} ${i} controls)
                math(EXPR clast "${controls} - 1")
                foreach(k RANGE ${clast})
                    string(JSON control_id ERROR_VARIABLE err GET "${json}" ${kind} ${i} controls ${k} id)
                    if(err)
                        continue() # a control nobody addresses
                    endif()
                    string(JSON control_name ERROR_VARIABLE err GET "${json}" ${kind} ${i} controls ${k} name)
                    require_name("control ${control_id} of dialog ${group_id}" "${control_name}")
                    if("${control_name}" IN_LIST seen)
                        message(FATAL_ERROR "templates.json: dialog ${group_id} names two controls ${control_name}")
                    endif()
                    list(APPEND seen "${control_name}")
                    string(APPEND out "inline constexpr int k${control_name} = ${control_id};\n")
                endforeach()
            endif()
            if("${list_key}" STREQUAL "controls")
                # The base units a layout with pictures of a fixed pixel size was drawn for.
                string(JSON least ERROR_VARIABLE err GET "${json}" ${kind} ${i} minBaseUnits)
                if(NOT err)
                    string(JSON bx GET "${json}" ${kind} ${i} minBaseUnits 0)
                    string(JSON by GET "${json}" ${kind} ${i} minBaseUnits 1)
                    string(APPEND least_units "    {${group_id}, ${bx}, ${by}},\n")
                endif()
            endif()
            string(APPEND out "} // namespace ${group_name}\n")
        endforeach()
    endif()
endmacro()

set(least_units "")
emit_group(dialogs controls name id)
emit_group(menus popups name id)

# The pictures the resource script carries, by number.
string(JSON resources ERROR_VARIABLE err LENGTH "${json}" resources)
if(NOT err AND resources GREATER 0)
    string(APPEND out "\nnamespace Resources {\n")
    math(EXPR rlast "${resources} - 1")
    foreach(r RANGE ${rlast})
        string(JSON rid GET "${json}" resources ${r} id)
        string(JSON rname GET "${json}" resources ${r} name)
        require_name("resource ${rid}" "${rname}")
        string(APPEND out "inline constexpr int k${rname} = ${rid};\n")
    endforeach()
    string(APPEND out "} // namespace Resources\n")
endif()
string(APPEND out "
// Dialogs whose layout holds pictures of a fixed pixel size: the base units it was drawn for, which a
// substituted font with smaller metrics must not shrink it below. The last entry, dialog 0, ends the list.
struct MinBaseUnits {
    int dialog, x, y;
};
inline constexpr MinBaseUnits kMinBaseUnits[] = {
${least_units}    {0, 0, 0},
};
")
string(APPEND out "\n} // namespace qm::ids\n")

# Rewritten only when it changes, so that an unrelated edit of the templates rebuilds nothing.
if(EXISTS "${OUT}")
    file(READ "${OUT}" previous)
else()
    set(previous "")
endif()
if(NOT previous STREQUAL out)
    file(WRITE "${OUT}" "${out}")
endif()
