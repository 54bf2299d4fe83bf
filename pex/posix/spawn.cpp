// placeholder, filled in by the POSIX backend work
