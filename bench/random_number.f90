! RANDOM_NUMBER of a whole REAL(8) array, as gfortran runs it:
! random_number N.  Prints the nanoseconds of one call on N values.
program random_number_cost
  implicit none
  integer(8) :: n, t0, t1, rate
  real(8), allocatable :: a(:)
  character(len=64) :: arg
  call get_command_argument(1, arg)
  read (arg, *) n
  allocate (a(n))
  a = 0
  call random_number(a)
  call system_clock(t0, rate)
  call random_number(a)
  call system_clock(t1)
  print '(I0)', (t1 - t0) * (1000000000_8 / rate)
  if (a(n / 2) < 0) print *, a(1)
end program
