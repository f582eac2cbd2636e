! The loop positioning_bench times in the library, as gfortran runs it:
! positioning N MODE FILE.  Mode 0 only opens and closes the file (the
! bench takes its time off every other mode).  1: N times a formatted
! WRITE (I12), BACKSPACE and READ (I12) of the same record; 2: the same
! with an unformatted REAL(8) record.
program positioning
  implicit none
  integer(8) :: n, i
  integer :: mode, k, acc
  real(8) :: y, z
  character(len=256) :: arg, path
  call get_command_argument(1, arg)
  read (arg, *) n
  call get_command_argument(2, arg)
  read (arg, *) mode
  call get_command_argument(3, path)
  acc = 0
  select case (mode)
  case (0)
    open (21, file=trim(path), form='formatted', status='replace')
  case (1)
    open (21, file=trim(path), form='formatted', status='replace')
    do i = 1, n
      write (21, '(I12)') int(i, 4)
      backspace 21
      read (21, '(I12)') k
      acc = acc + k
    end do
  case (2)
    open (21, file=trim(path), form='unformatted', status='replace')
    do i = 1, n
      y = i
      write (21) y
      backspace 21
      read (21) z
      acc = acc + int(z)
    end do
  end select
  close (21, status='delete')
  if (acc == -1) print *, acc
end program positioning
