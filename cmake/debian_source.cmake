# zpc_debian_source(PACKAGE WORK_DIR OUT_VAR): Debian's source package of
# PACKAGE, its patches applied, unpacked into WORK_DIR/PACKAGE (OUT_VAR names
# that folder); fetched at the first configure with `apt-get source`. apt runs
# with a state of its own in WORK_DIR/apt, with deb-src entries made from the
# machine's own deb entries, so that the machine's apt configuration is left
# alone.
function(zpc_debian_source package work_dir out_var)
  set(source ${work_dir}/${package})
  set(${out_var} ${source} PARENT_SCOPE)
  set(stamp ${work_dir}/${package}.unpacked)
  if(EXISTS ${stamp})
    return()
  endif()

  set(state ${work_dir}/apt)
  file(REMOVE_RECURSE ${work_dir})
  file(MAKE_DIRECTORY ${state}/lists/partial ${state}/cache/archives/partial ${state}/sources)
  set(found FALSE)
  file(GLOB deb822_files /etc/apt/sources.list.d/*.sources)
  foreach(file ${deb822_files})
    file(READ ${file} text)
    string(REGEX REPLACE "(^|\n)Types:[^\n]*deb[^\n]*" "\\1Types: deb-src" text "${text}")
    get_filename_component(name ${file} NAME)
    file(WRITE ${state}/sources/${name} "${text}")
    set(found TRUE)
  endforeach()
  if(EXISTS /etc/apt/sources.list)
    file(STRINGS /etc/apt/sources.list lines REGEX "^deb ")
    list(TRANSFORM lines REPLACE "^deb " "deb-src ")
    list(JOIN lines "\n" text)
    file(WRITE ${state}/sources/from-list.list "${text}\n")
    set(found TRUE)
  endif()
  if(NOT found)
    message(FATAL_ERROR "no apt sources to make deb-src entries from")
  endif()

  set(apt apt-get -q -o Dir::State=${state} -o Dir::State::Lists=${state}/lists
    -o Dir::Cache=${state}/cache -o Dir::Etc::SourceList=/dev/null
    -o Dir::Etc::SourceParts=${state}/sources -o APT::Sandbox::User=root)
  zpc_debian_source_step(${work_dir} "apt-get update (${package} sources)" ${apt} update)
  zpc_debian_source_step(${work_dir} "apt-get source ${package}"
    ${apt} source --download-only ${package})
  file(GLOB dsc ${work_dir}/${package}_*.dsc)
  zpc_debian_source_step(${work_dir} "unpack ${package}" dpkg-source -x ${dsc} ${package})
  file(WRITE ${stamp} "")
endfunction()

# zpc_debian_source_step(DIR TITLE COMMAND...): runs the command in DIR; its
# output is shown only when it fails.
function(zpc_debian_source_step dir title)
  message(STATUS ${title})
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${dir}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${title} failed (${rc}):\n${out}\nthe command: ${command}")
  endif()
endfunction()
