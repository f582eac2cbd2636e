! The READ statements fmt_read_bench times in the library, as gfortran runs
! them: fmt_read N MODE REALS INTEGERS.  Mode 0 only opens and closes the
! files (the bench takes its time off every other mode).  1 (ES24.16) one
! statement per value; 2 (ES24.16) with the whole array in one statement;
! 3 (I12) one statement per value; 4 internal (I12) from a CHARACTER(12).
program fmt_read
  implicit none
  integer(8) :: n, i
  integer :: mode
  character(len=256) :: arg, reals, ints
  character(len=12) :: line
  real(8), allocatable :: x(:)
  integer(4), allocatable :: k(:)
  real(8) :: s
  integer(8) :: acc
  call get_command_argument(1, arg)
  read (arg, *) n
  call get_command_argument(2, arg)
  read (arg, *) mode
  call get_command_argument(3, reals)
  call get_command_argument(4, ints)
  allocate (x(n), k(n))
  open (22, file=trim(reals), form='formatted', status='old')
  open (23, file=trim(ints), form='formatted', status='old')
  s = 0
  acc = 0
  select case (mode)
  case (1)
    do i = 1, n
      read (22, '(ES24.16)') x(i)
    end do
  case (2)
    read (22, '(ES24.16)') x
  case (3)
    do i = 1, n
      read (23, '(I12)') k(i)
    end do
  case (4)
    line = '  -123456789'
    do i = 1, n
      line(12:12) = achar(48 + int(mod(i, 10_8)))
      read (line, '(I12)') k(i)
    end do
  end select
  if (mode == 1 .or. mode == 2) s = x(n) + x(1)
  if (mode == 3 .or. mode == 4) acc = k(n) + k(1)
  if (s == 12345.0d0 .or. acc == 12345) print *, s, acc
  close (22)
  close (23)
end program fmt_read
