# Writes the site's service worker (cmake -P): the template with the names of the files it
# keeps and the site's version, a digest of those files' contents, so that every change to the
# site gives browsers a new worker and the new files.
#   cmake -DSITE=dir -DFILES="name;..." -DTEMPLATE=web/service-worker.js -DOUTPUT=file -P service_worker.cmake
foreach(variable SITE FILES TEMPLATE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "service_worker.cmake: ${variable} is not set")
  endif()
endforeach()
set(digests "")
foreach(name ${FILES})
  file(SHA256 ${SITE}/${name} digest)
  string(APPEND digests "${name} ${digest}\n")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 KP_SITE_VERSION)
string(REPLACE ";" " " KP_SITE_FILES "${FILES}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
