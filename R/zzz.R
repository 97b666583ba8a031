.onUnload <- function(libpath) {
  library.dynam.unload("quorvel", libpath)
}
